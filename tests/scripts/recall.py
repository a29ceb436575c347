#!/usr/bin/python3
"""Word recall of documents in every script, through every format that holds text.

usage: recall.py --converter PATH --work DIR [--emf FILE] [--only NAME,...]

For each input of INPUTS: the words the input holds (LibreOffice's reading of it, or the words
file beside a fixture whose words are known), the input converted by vistrane-convert to each
format of FORMATS, each output read back by a real reader (PDF: pdftotext; HTML, XHTML, SVG:
one headless chromium, the text it shows; RTF: LibreOffice; text: decoded), and the share of
the input's words the output gives back.

Writes DIR/figures.tsv (input, format, recall, note) and prints the table input x format.
One LibreOffice and one chromium serve the whole run; the converter and pdftotext run two at a
time.
"""
import argparse, concurrent.futures, os, re, subprocess, sys, threading, time, unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "render"))

FORMATS = ["pdf", "html", "xhtml", "svg", "rtf", "txt"]


class Input:
    def __init__(self, name, path, words=None, options=""):
        self.name = name          # the row's name in figures.tsv and baseline.tsv
        self.path = path
        self.words = words        # a UTF-8 file of the words it holds; None: LibreOffice reads them
        self.options = options    # converter options ("--codepage 1251")


def inputs(emf):
    fixture = lambda f: os.path.join(HERE, f)
    rows = [
        # One line per script, as \u characters; the same in UTF-8 HTML and text.
        Input("every_script.rtf", fixture("every_script.rtf")),
        Input("every_script.html", fixture("every_script.html")),
        Input("every_script.txt", fixture("every_script.txt")),
        # Text held in a code page: the document's (\ansicpg), a font's (\fcharset), a page's charset.
        Input("cyrillic_1251.rtf", fixture("cyrillic_1251.rtf")),
        Input("japanese_sjis.rtf", fixture("japanese_sjis.rtf")),
        Input("arabic_1256.rtf", fixture("arabic_1256.rtf")),
        Input("thai_874.rtf", fixture("thai_874.rtf")),
        Input("cyrillic_1251.html", fixture("cyrillic_1251.html")),
        Input("japanese_sjis.html", fixture("japanese_sjis.html")),
        Input("greek_1253.html", fixture("greek_1253.html")),
        # Reports: the words their pages hold. The Russian report names its fonts' character
        # set, so it reads the same on a system of any code page.
        Input("cyrillic.ace", os.path.join(SOURCE, "samples", "cyrillic.ace"), fixture("cyrillic_ace.words"),
              "--codepage 1251"),
        Input("cyrillic.ace@1252", os.path.join(SOURCE, "samples", "cyrillic.ace"), fixture("cyrillic_ace.words")),
    ]
    if emf:
        # Wide metafile text, one line per script (the test draws every_script.txt).
        rows.append(Input("wide_text.emf", emf, fixture("every_script.txt")))
    return rows


# --- words --------------------------------------------------------------------------------

def unspaced(c):
    """Scripts written without spaces between words: Han, kana, Thai, Lao, Khmer, Myanmar."""
    o = ord(c)
    return (0x3040 <= o <= 0x30FF or 0x31F0 <= o <= 0x31FF or 0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF
            or 0xF900 <= o <= 0xFAFF or 0x20000 <= o <= 0x3FFFF or 0x0E00 <= o <= 0x0EFF or 0x1000 <= o <= 0x109F
            or 0x1780 <= o <= 0x17FF)


def words(text):
    """The words of a text as a set: runs of letters, marks and digits (compatibility forms
    folded, so presentation forms and full-width letters count as their letters; case folded),
    two characters or more, numbers left out. A run in a script without spaces gives its
    character pairs instead (a lone character itself), so order inside a line still counts."""
    text = unicodedata.normalize("NFKC", text).casefold()
    found = set()
    run = []

    def flush():
        part, kind = [], None
        for c in run + [None]:
            k = None if c is None else unspaced(c)
            if part and k != kind:
                s = "".join(part)
                if kind:
                    found.update([s] if len(s) == 1 else (s[i:i + 2] for i in range(len(s) - 1)))
                elif len(s) >= 2 and not s.isdigit():
                    found.add(s)
                part = []
            if c is not None:
                part.append(c)
                kind = k
        run.clear()

    for c in text:
        if unicodedata.category(c)[0] in "LMN":
            run.append(c)
        else:
            flush()
    flush()
    return found


def recall(want, got):
    return len(want & got) / len(want) if want else -1.0


def decoded(data, codepage):
    """A text file's characters: by its byte-order mark, else UTF-8 when the bytes are UTF-8,
    else the code page it was written in."""
    for bom, enc in ((b"\xef\xbb\xbf", "utf-8"), (b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be")):
        if data.startswith(bom):
            return data[len(bom):].decode(enc, "replace")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp%d" % codepage, "replace")


# --- readers ------------------------------------------------------------------------------

class Office:
    """One headless LibreOffice over UNO: writes documents as UTF-8 text."""

    def __init__(self, work):
        import uno
        self.uno = uno
        pipe = "vistrane-scripts-%d" % os.getpid()
        self.proc = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
             "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.join(work, "lo-profile")),
             "--accept=pipe,name=%s;urp;" % pipe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        for _ in range(240):
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.5)
        if ctx is None:
            self.proc.kill()
            raise RuntimeError("soffice did not answer")
        self.desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

    def pv(self, name, value):
        from com.sun.star.beans import PropertyValue
        p = PropertyValue()
        p.Name, p.Value = name, value
        return p

    def store(self, src, dst, as_pdf=False):
        """src as UTF-8 text (or as PDF) in dst; the problem as a string, or ''."""
        args = [self.pv("Hidden", True)]
        ext = os.path.splitext(src)[1].lower()
        # Pages open in Writer proper (its text export), text files as the UTF-8 they are.
        if ext in (".html", ".htm"):
            args.append(self.pv("FilterName", "HTML (StarWriter)"))
        elif ext == ".txt":
            args += [self.pv("FilterName", "Text (encoded)"), self.pv("FilterOptions", "UTF8,LF,,,")]
        try:
            doc = self.desktop.loadComponentFromURL(self.uno.systemPathToFileUrl(src), "_blank", 0, tuple(args))
            if doc is None:
                return "LibreOffice could not load it"
            store = ((self.pv("FilterName", "writer_pdf_Export"),) if as_pdf else
                     (self.pv("FilterName", "Text (encoded)"), self.pv("FilterOptions", "UTF8,LF,,,")))
            doc.storeToURL(self.uno.systemPathToFileUrl(dst), store)
            doc.close(True)
            return ""
        except Exception as e:
            return "LibreOffice: %s" % e

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()


# The text chromium shows: a page's rendered text; a drawing's text elements outside <defs>.
SHOWN_TEXT = """
document.body ? document.body.innerText
  : Array.from(document.querySelectorAll('text')).filter(t => !t.closest('defs'))
      .map(t => t.textContent).join('\\n')
"""


def chromium_texts(files, work):
    """{file: (text, problem)} for every file, shown by one headless chromium."""
    from readers import Browser
    out = {}
    b = Browser(work)
    try:
        for f in files:
            try:
                target = b.call("Target.createTarget", {"url": "about:blank"})["targetId"]
                s = b.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
                b.call("Page.enable", {}, s)
                b.call("Page.navigate", {"url": "file://" + f}, s)
                b.wait_event("Page.loadEventFired", s)
                r = b.call("Runtime.evaluate", {"expression": SHOWN_TEXT, "returnByValue": True}, s)
                out[f] = (r["result"].get("value") or "", "")
                b.call("Target.closeTarget", {"targetId": target})
            except Exception as e:
                out[f] = ("", "chromium: %s" % (e or type(e).__name__))
    finally:
        b.close()
    return out


def read_text(f, problem=""):
    if problem or not os.path.exists(f):
        return "", problem or "no text written"
    with open(f, encoding="utf-8", errors="replace") as t:
        return t.read(), ""


def pdftotext(f):
    r = subprocess.run(["timeout", "120", "pdftotext", "-enc", "UTF-8", f, "-"], capture_output=True)
    return r.stdout.decode("utf-8", "replace"), ("" if r.returncode == 0 else
                                                 "pdftotext exit %d: %s" % (r.returncode, r.stderr[:200].decode("utf-8", "replace")))


# --- the run ------------------------------------------------------------------------------

def utf8_setting(converter):
    """The text engine's setting that writes UTF-8, as --set NAME=VALUE, when it has one."""
    r = subprocess.run([converter, "--list-settings", "txt"], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if not re.search(r"utf-?8|unicode", line, re.I):
            continue
        name, kind = line.split()[0], line.split()[1] if len(line.split()) > 1 else ""
        if kind == "Boolean":
            return "%s=true" % name
        values = re.search(r"\(([^)]*)\)", line)
        for v in (values.group(1).split(",") if values else []):
            if re.search(r"utf-?8", v, re.I):
                return "%s=%s" % (name, v.strip())
    return ""


def convert(converter, src, out_dir, fmt, options):
    os.makedirs(out_dir, exist_ok=True)
    for f in os.listdir(out_dir):
        os.remove(os.path.join(out_dir, f))
    stem = os.path.splitext(os.path.basename(src))[0]
    cmd = ["timeout", "300", converter, "--quiet", "--format", fmt] + options.split() + [
        src, os.path.join(out_dir, stem + "." + fmt)]
    r = subprocess.run(cmd, capture_output=True, text=True, errors="replace")
    # Engines that write a file a page number them (name1.svg, name2.svg ...): all of them count.
    written = sorted(os.path.join(out_dir, f) for f in os.listdir(out_dir) if f.endswith("." + fmt))
    problem = "" if r.returncode == 0 else "converter exit %d: %s" % (
        r.returncode, " ".join(l for l in r.stderr.splitlines() if l and not l.startswith(("-", " ", "Supp"))))
    return written, problem[:300]


def codepage_of(options):
    m = re.search(r"--codepage\s+(\d+)", options)
    return int(m.group(1)) if m else 1252


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--converter", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--emf", default="")
    ap.add_argument("--only", default="", help="comma-separated input names")
    a = ap.parse_args()
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    rows = [i for i in inputs(a.emf) if not a.only or i.name in a.only.split(",")]
    utf8 = utf8_setting(a.converter)
    print("text output: %s" % ("--set " + utf8 if utf8 else "the converter's default (no UTF-8 setting)"))

    def out_dir(i, fmt):
        return os.path.join(work, re.sub(r"[^\w]", "_", i.name), fmt)

    # LibreOffice reads the inputs while the converter writes; then the RTF it wrote.
    office_jobs, office_done = [], {}
    conversions_done = threading.Event()
    office_problem = []

    def office_run():
        try:
            office = Office(work)
        except Exception as e:
            office_problem.append(str(e))
            return
        try:
            for i in rows:
                if i.words is None:
                    dst = os.path.join(work, re.sub(r"[^\w]", "_", i.name) + "-office.txt")
                    problem = office.store(i.path, dst)
                    office_done[i.path] = read_text(dst, problem)
            conversions_done.wait()
            # Our RTF places text in frames, which LibreOffice's text export leaves out: the
            # words are those of the pages it shows (its PDF, read by pdftotext).
            for f in office_jobs:
                dst = f + "-office.pdf"
                problem = office.store(f, dst, as_pdf=True)
                office_done[f] = pdftotext(dst) if not problem else ("", problem)
        finally:
            office.close()

    office_thread = threading.Thread(target=office_run)
    office_thread.start()

    written, problems = {}, {}
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        futures = {}
        for i in rows:
            for fmt in FORMATS:
                options = i.options + (" --set " + utf8 if fmt == "txt" and utf8 else "")
                futures[(i.name, fmt)] = pool.submit(convert, a.converter, i.path, out_dir(i, fmt), fmt, options)
        for key, f in futures.items():
            written[key], problems[key] = f.result()

    office_jobs.extend(f for (name, fmt), files in written.items() if fmt == "rtf" for f in files)
    conversions_done.set()
    shown = {}
    browser_files = [f for (name, fmt), files in written.items() if fmt in ("html", "xhtml", "svg") for f in files]
    browser = threading.Thread(target=lambda: shown.update(chromium_texts(browser_files, os.path.join(work, "chromium"))))
    browser.start()
    pdfs = [f for (name, fmt), files in written.items() if fmt == "pdf" for f in files]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        shown.update(zip(pdfs, pool.map(pdftotext, pdfs)))
    browser.join()
    office_thread.join()

    def read_office(f):
        if office_problem:
            return "", "LibreOffice: " + office_problem[0]
        return office_done.get(f, ("", "LibreOffice did not read it"))

    table = []
    for i in rows:
        if i.words is None:
            text, problem = read_office(i.path)
        else:
            with open(i.words, encoding="utf-8") as t:
                text, problem = t.read(), ""
        want = words(text)
        for fmt in FORMATS:
            note = problems[(i.name, fmt)] or ("" if want else "no words in the input: " + problem)
            got_text = []
            for f in written[(i.name, fmt)]:
                if fmt == "txt":
                    with open(f, "rb") as t:
                        t_text, p = decoded(t.read(), codepage_of(i.options)), ""
                elif fmt == "rtf":
                    t_text, p = read_office(f)
                else:
                    t_text, p = shown.get(f, ("", "not read"))
                got_text.append(t_text)
                note = note or p
                with open(f + "-read.txt", "w", encoding="utf-8") as t:
                    t.write(t_text)
            if not written[(i.name, fmt)]:
                note = note or "nothing written"
            r = recall(want, words("\n".join(got_text)))
            table.append((i.name, fmt, r, note))

    with open(os.path.join(work, "figures.tsv"), "w", encoding="utf-8") as out:
        for name, fmt, r, note in table:
            out.write("%s\t%s\t%.6f\t%s\n" % (name, fmt, r, re.sub(r"\s+", " ", note)))
    width = max(len(i.name) for i in rows)
    print("%-*s  %s" % (width, "input", "  ".join("%5s" % f for f in FORMATS)))
    for i in rows:
        figs = {fmt: r for name, fmt, r, _ in table if name == i.name}
        print("%-*s  %s" % (width, i.name, "  ".join("%5.2f" % figs[f] for f in FORMATS)))


if __name__ == "__main__":
    main()
