#include "sheets/pqXLSEng.h"
