// The security handler: its bytes against an independent computation and known vectors, the
// permission word, the encryption dictionary and trailer, and real readers (qpdf, pdftotext)
// opening what we encrypt at 40 and 128 bits with the user password, the owner password, a
// wrong password and an empty user password.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "pdf/pqPDFCrypt.h"
#include "pdf/pqPDFEng.h"
#include "pdf/pqPDFWriter.h"

#include "support/PdfReaders.h"
#include "support/TempPaths.h"

using namespace quill;

namespace {

// Bytes are written as uppercase hex so they can be compared with the expected strings, which are
// all uppercase.
std::string Hex(std::string_view s) { return PDFHexBytes(s); }

std::string TempBase(const std::string& name) { return testsupport::TempPath(name); }

using testsupport::ReadAll;
using testsupport::Shell;
using testsupport::ShellRun;

// Builds settings with the handler switched on; permissions default to all of them unless a test
// narrows them.
TpqPDFEncryptionSettings Settings(TpqPDFEncryptionLevel level, const std::string& owner, const std::string& user,
                                  TpqUserPermissions permissions = AllUserPermissions) {
  TpqPDFEncryptionSettings s;
  s.SetEnabled(true);
  s.SetLevel(level);
  s.SetOwnerPassword(owner);
  s.SetUserPassword(user);
  s.SetUserPermissions(permissions);
  return s;
}

// Writes a two-page encrypted document with text and an author to <temp>/..._<name>.pdf.
std::string WriteEncrypted(const std::string& name, const TpqPDFEncryptionSettings& settings) {
  // A fresh engine for each call: each file gets its own handler.
  TpqPDFEngine engine;
  engine.SetFileName(TempBase(name));
  // Turns off the setup dialog and the open-after-create step so the engine writes straight to
  // disk with no interaction.
  engine.Preferences().SetShowSetupDialog(false);
  engine.Preferences().SetOpenAfterCreate(false);
  engine.SetEncryption(settings);
  engine.DocInfo().SetAuthor("Alice");
  // The parentheses in the title test that special characters survive encryption; pdfinfo reads
  // the title back in the empty-password test.
  engine.DocInfo().SetTitle("Secret (report)");
  engine.BeginDoc();
  TFont f;
  f.SetName("Times New Roman");
  f.SetSize(12);
  engine.SetFont(f);
  engine.TextOut(1, 1, "Confidential figures");
  // A second page gives the readers more than one encrypted content stream to decrypt.
  engine.NewPage();
  engine.TextOut(1, 1, "Second page");
  engine.EndDoc();
  // The engine is given a base name without an extension and writes it with ".pdf" added, so the
  // returned path adds it too.
  return TempBase(name) + ".pdf";
}

}  // namespace

// The primitives against published vectors: the padding string of the standard handler,
// MD5 (RFC 1321) and RC4 (the common "Key"/"Plaintext" vector).
TEST(PDFCrypt, PrimitivesMatchPublishedVectors) {
  EXPECT_EQ(Hex(PDFPasswordPadding()), "28B68B40497FF31EA754434D7C8DD0D024C0C9895AFE9AE2864868F12B3E33BC");
  // The digest is taken over the parts joined in order, so {"a", "bc"} must hash the same as
  // "abc".
  const TpqMD5Digest d = PDFMD5({"a", "bc"});
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())),
            "900150983CD24FB0D6963F7D28E17F72");
  std::string text = "Plaintext";
  // RC4 encrypts in place, so the same buffer holds the ciphertext afterwards.
  PDFRC4("Key", reinterpret_cast<uint8_t*>(text.data()), text.size());
  EXPECT_EQ(Hex(text), "BBF316E8D940AF0AD3");
  // A short password is followed by the start of the padding string: "ab" is 6162 in hex, then the
  // padding's first bytes.
  EXPECT_EQ(Hex(PDFPadPassword("ab")).substr(0, 8),
            "6162"
            "28BF");
  // A password longer than 32 bytes is cut to its first 32, with no padding added.
  EXPECT_EQ(PDFPadPassword(std::string(40, 'x')), std::string(32, 'x'));
}

// /ID, /O, /U, the file key and an object's RC4 against a separate implementation of the
// handler's algorithms (Python hashlib and a textbook RC4) for the same inputs.
TEST(PDFCrypt, EntriesMatchIndependentComputation) {
  const std::string date = "D:20240102030405+01'00'";
  struct Case {
    TpqPDFEncryptionLevel level;
    TpqUserPermissions permissions;
    const char *o, *u, *key, *hello;
  } cases[] = {
      {el40bit, AllUserPermissions, "94E8094419662A774442FB072E3D9F19E9D130EC09A4D0061E78FE920F7AB62F",
       "90C87D2DECDCE55EFE5ADE3F0782506750EE073B55C11C0C6DC99A4865778FC5", "BAA0A584FA", "29B71B32E1"},
      {el128bit,
       {AllowPrint},
       "0BA3835F88F90388E74E54584125CE142BE0DE24C6B0D37746E075B891756671",
       "1C2CDD46BB63AF3563E56375822A866400000000000000000000000000000000",
       "3B7501F610BFB55D88C357FC35669C6B",
       "4D33176D2A"},
  };
  for (const Case& c : cases) {
    // The same document name and date are used for both levels; only the level and the permissions
    // differ.
    TpqPDFEncryption h("reportpdf", date, Settings(c.level, "owner", "user", c.permissions));
    // The ID is the same for both cases, so neither the level nor the permissions feed into it.
    EXPECT_EQ(Hex(h.DocumentID()), "DD9A1D77C71081201E0E6A21E8787200");
    EXPECT_EQ(Hex(h.OwnerEntry()), c.o);
    EXPECT_EQ(Hex(h.UserEntry()), c.u);
    EXPECT_EQ(Hex(h.Key()), c.key);
    // Encrypts "Hello" as object 7, generation 0; the object's key is derived from the file key
    // and these numbers.
    EXPECT_EQ(Hex(h.Encrypt("Hello", 7, 0)), c.hello);
  }
}

// Unused bits are set and the reserved low bits are clear. Revision 2 sets every bit above bit 6,
// which gives 0xFFFFFFC0 with no permissions. Revision 3 clears the bits it defines, so none gives
// 0xFFFFF0C0.
TEST(PDFCrypt, PermissionWord) {
  struct Case {
    TpqUserPermissions permissions;
    int revision;
    uint32_t expected;
  } cases[] = {
      {AllUserPermissions, 3, 0xFFFFFFFCu},
      {AllUserPermissions, 2, 0xFFFFFFFCu},
      {{}, 3, 0xFFFFF0C0u},
      {{}, 2, 0xFFFFFFC0u},
      {{AllowHighResPrint}, 3, 0xFFFFF0C0u},  // high-resolution printing needs printing
      {{AllowHighResPrint, AllowPrint}, 3, 0xFFFFF0C0u + 4 + 2048},
      {{AllowFormFill, AllowAccessibility, AllowDocAssembly}, 2, 0xFFFFFFC0u},  // not in revision 2
      {{AllowCopy, AllowAnnotation}, 3, 0xFFFFF0C0u + 16 + 32},
  };
  // PermissionWord is static, so it needs no handler and depends only on the set and the revision.
  for (const Case& c : cases) EXPECT_EQ(TpqPDFEncryption::PermissionWord(c.permissions, c.revision), c.expected);
}

TEST(PDFCrypt, OwnerEntryFallsBackToUserPasswordAndIdIgnoresPasswords) {
  const std::string date = "D:20240102030405+01'00'";
  // An empty owner password must behave exactly like an owner password equal to the user password,
  // as case b checks.
  TpqPDFEncryption a("xpdf", date, Settings(el128bit, "", "user"));
  TpqPDFEncryption b("xpdf", date, Settings(el128bit, "user", "user"));
  TpqPDFEncryption c("xpdf", date, Settings(el128bit, "other", "pw"));
  TpqPDFEncryption d("ypdf", date, Settings(el128bit, "", "user"));
  TpqPDFEncryption e("xpdf", "D:20240102030406+01'00'", Settings(el128bit, "", "user"));
  EXPECT_EQ(a.OwnerEntry(), b.OwnerEntry());
  // Changing both passwords keeps the ID; changing the document name (d) or the date by one second
  // (e) changes it.
  EXPECT_EQ(a.DocumentID(), c.DocumentID());
  EXPECT_NE(a.DocumentID(), d.DocumentID());
  EXPECT_NE(a.DocumentID(), e.DocumentID());
}

TEST(PDFCrypt, DictionaryText) {
  TpqPDFEncryption h40("xpdf", "D:1", Settings(el40bit, "o", "u"));
  // At 40 bits: V 1, R 2 and no /Length. /P is the permission word 0xFFFFFFFC printed unsigned as
  // 4294967292.
  EXPECT_EQ(h40.DictionaryText(), "/V 1/R 2/P 4294967292/Filter/Standard/O <" + Hex(h40.OwnerEntry()) + ">/U <" +
                                      Hex(h40.UserEntry()) + ">\r\n");
  TpqPDFEncryption h128("xpdf", "D:1", Settings(el128bit, "o", "u", {}));
  // At 128 bits with no permissions: V 2, R 3 and /Length 128. /P is 0xFFFFF0C0 printed unsigned,
  // 4294963392.
  EXPECT_EQ(h128.DictionaryText(), "/V 2/R 3/P 4294963392/Length 128/Filter/Standard/O <" + Hex(h128.OwnerEntry()) +
                                       ">/U <" + Hex(h128.UserEntry()) + ">\r\n");
}

// The file: encryption dictionary, equal /ID strings, /Encrypt in the trailer, info
// values encrypted with their length kept, no password anywhere in the bytes.
TEST(PDFCryptEngine, FileCarriesDictionaryAndTrailerEntries) {
  const std::string path = WriteEncrypted("frame", Settings(el128bit, "OwnerSecret", "UserSecret"));
  const std::string pdf = ReadAll(path);
  std::smatch m;
  // Captures the two 32-digit /ID strings and the object number of the encryption dictionary,
  // which the trailer references by /Encrypt.
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/ID \\[<([0-9A-F]{32})><([0-9A-F]{32})>\\]/Encrypt (\\d+) 0 R")));
  EXPECT_EQ(m[1].str(), m[2].str());
  // /P 4294967292 because Settings defaults to all permissions.
  const std::string dict = m[3].str() + " 0 obj\r\n<<\r\n/V 2/R 3/P 4294967292/Length 128/Filter/Standard/O <";
  const size_t at = pdf.find(dict);
  ASSERT_NE(at, std::string::npos);
  // The encryption dictionary's object must come before object 3, the information dictionary,
  // which this check expects at that number.
  EXPECT_LT(at, pdf.find("\n3 0 obj\r\n"));  // before the information dictionary
  // The encrypted author keeps its length: the 5 bytes of "Alice" become 10 hex digits.
  EXPECT_TRUE(std::regex_search(pdf, std::regex("/Author <[0-9A-F]{10}>")));
  EXPECT_EQ(pdf.find("OwnerSecret"), std::string::npos);
  EXPECT_EQ(pdf.find("UserSecret"), std::string::npos);
  EXPECT_EQ(pdf.find("Confidential"), std::string::npos);
  // Neither the author nor the page text appears in plain form, so the strings and streams were
  // encrypted.
  EXPECT_EQ(pdf.find(Hex("Alice")), std::string::npos);

  // Without Enabled nothing of the handler shows.
  TpqPDFEncryptionSettings off = Settings(el128bit, "o", "u");
  off.SetEnabled(false);
  const std::string plain = ReadAll(WriteEncrypted("plain", off));
  // With the handler disabled, the file has neither /Encrypt nor /ID, and the author is written as
  // plain hex.
  EXPECT_EQ(plain.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(plain.find("/ID"), std::string::npos);
  EXPECT_NE(plain.find("/Author <" + Hex("Alice") + ">"), std::string::npos);
}

// qpdf reports what we set, and a file decrypted with either password has our text.
TEST(PDFCryptEngine, QpdfOpensWithEitherPasswordAndRefusesAWrongOne) {
  REQUIRE_READER("qpdf");
  struct Case {
    TpqPDFEncryptionLevel level;
    const char* name;
    TpqUserPermissions permissions;
    const char* r;
    const char* keyBits;
    const char* p;
    std::vector<std::string> shown;
  } cases[] = {
      {el40bit,
       "rc40",
       {AllowPrint, AllowCopy},
       "R = 2",
       "40",
       "P = -44",
       {"print low resolution: allowed", "modify other: not allowed", "extract for any purpose: allowed",
        "modify annotations: not allowed"}},
      {el128bit,
       "rc128",
       {AllowPrint, AllowAccessibility},
       "R = 3",
       "128",
       "P = -3388",
       {"extract for accessibility: allowed", "extract for any purpose: not allowed", "print low resolution: allowed",
        "print high resolution: not allowed", "modify document assembly: not allowed", "modify forms: not allowed"}},
  };
  // Both qpdf and pdftotext are needed before any case runs.
  REQUIRE_READER("pdftotext");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteEncrypted(c.name, Settings(c.level, "own pw", "usr pw", c.permissions));
    // The passwords contain a space, so they are single-quoted for the shell.
    ShellRun show = Shell("qpdf --show-encryption --password='usr pw' " + path);
    EXPECT_EQ(show.status, 0) << show.out;
    EXPECT_NE(show.out.find(c.r), std::string::npos) << show.out;
    EXPECT_NE(show.out.find(c.p), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("User password = usr pw"), std::string::npos) << show.out;
    for (const std::string& line : c.shown) EXPECT_NE(show.out.find(line), std::string::npos) << line << show.out;
    ShellRun json = Shell("qpdf --json --json-key=encrypt --password='usr pw' " + path);
    // The key length is checked in qpdf's JSON output, where it appears as "bits".
    EXPECT_NE(json.out.find(std::string("\"bits\": ") + c.keyBits), std::string::npos) << json.out;

    ShellRun owner = Shell("qpdf --show-encryption --password='own pw' " + path);
    // The owner password must also open the file, and qpdf must identify it as the owner password.
    EXPECT_NE(owner.out.find("Supplied password is owner password"), std::string::npos) << owner.out;

    ShellRun wrong = Shell("qpdf --check --password=wrong " + path);
    // qpdf must exit with a nonzero status and report the password as invalid.
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(wrong.out.find("invalid password"), std::string::npos) << wrong.out;

    for (const char* password : {"usr pw", "own pw"}) {
      // The same output path is reused for each password; the second decryption overwrites the
      // first.
      const std::string out = TempBase(std::string(c.name) + "_dec.pdf");
      ShellRun dec = Shell(std::string("qpdf --decrypt --password='") + password + "' " + path + " " + out);
      EXPECT_EQ(dec.status, 0) << dec.out;
      ShellRun check = Shell("qpdf --check " + out);
      EXPECT_EQ(check.status, 0) << check.out;
      ShellRun info = Shell("qpdf --json --json-key=encrypt " + out);
      // The decrypted copy must carry no encryption, and its text of both pages must be readable.
      EXPECT_NE(info.out.find("\"encrypted\": false"), std::string::npos) << info.out;
      ShellRun text = Shell("pdftotext " + out + " -");
      EXPECT_NE(text.out.find("Confidential figures"), std::string::npos) << text.out;
      EXPECT_NE(text.out.find("Second page"), std::string::npos) << text.out;
    }
  }
}

// An empty user password opens the file without a prompt; the permissions still apply.
TEST(PDFCryptEngine, EmptyUserPasswordOpensWithPermissions) {
  REQUIRE_READER("qpdf");
  const std::string path = WriteEncrypted("open", Settings(el128bit, "owner", "", {AllowPrint}));
  // No password is given on the command line, so qpdf tries the empty one, and it must be
  // recognised as the user password.
  ShellRun show = Shell("qpdf --show-encryption " + path);
  EXPECT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("Supplied password is user password"), std::string::npos) << show.out;
  // Only printing was granted, so copying and modification must be reported as not allowed.
  EXPECT_NE(show.out.find("extract for any purpose: not allowed"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("modify other: not allowed"), std::string::npos) << show.out;
  REQUIRE_READER("pdftotext");
  // poppler reads the text with the empty password (pdftotext ignores the copy restriction).
  ShellRun text = Shell("pdftotext " + path + " -");
  EXPECT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("Confidential figures"), std::string::npos) << text.out;
  {
    REQUIRE_READER("pdfinfo");
    ShellRun info = Shell("pdfinfo " + path);
    // pdfinfo must see printing allowed and copying, changing and annotating refused. It must also
    // show the decrypted author and title.
    EXPECT_NE(info.out.find("Encrypted:       yes (print:yes copy:no change:no addNotes:no"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Author:          Alice"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Title:           Secret (report)"), std::string::npos) << info.out;
  }
}

TEST(PDFCrypt, PasswordFilesAndPermissionLists) {
  const std::string path = TempBase("pw.txt");
  struct Case {
    std::string content, expected;
  } cases[] = {{"s3cret\n", "s3cret"}, {" two words \r\nsecond line\n", " two words "}, {"", ""}, {"\n", ""}};
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.content;
    EXPECT_EQ(ReadPasswordFile(path), c.expected);
  }
  // A missing file must raise EFOpenError with the file name in its message.
  try {
    ReadPasswordFile(TempBase("missing-pw"));
    FAIL() << "a missing file must be refused";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("missing-pw"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ParseUserPermissions("all"), AllUserPermissions);
  EXPECT_EQ(ParseUserPermissions("none"), TpqUserPermissions{});
  // Names in a comma list combine into one set; "print-high" maps to AllowHighResPrint.
  EXPECT_EQ(ParseUserPermissions("print,copy,print-high"),
            (TpqUserPermissions{AllowPrint, AllowCopy, AllowHighResPrint}));
  // An empty item between commas is rejected, as is an unknown name.
  EXPECT_THROW(ParseUserPermissions("print,,copy"), vcl::EConvertError);
  EXPECT_THROW(ParseUserPermissions("print,steal"), vcl::EConvertError);
}
