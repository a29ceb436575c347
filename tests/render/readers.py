#!/usr/bin/python3
"""Batched real readers for the real-page harness.

usage: readers.py chromium|libreoffice WORKDIR < JOBS
JOBS: one line a file, tab-separated: INPUT  PICTURE  WORDS  WIDTH  HEIGHT
chromium    shows each page in one headless browser (a tab per file, the window WIDTH x HEIGHT)
            and writes its screenshot (PNG) and the text it shows (innerText).
libreoffice opens every file in one soffice and writes it as PDF to PICTURE (a drawing's page
            cropped to its shapes, as the graphic's own frame); the caller rasterises it.
A file the reader cannot show gets no PICTURE; the caller reports that.
"""
import base64, json, os, subprocess, sys, time


def jobs():
    for line in sys.stdin:
        f = line.rstrip("\n").split("\t")
        if len(f) >= 5:
            yield f[0], f[1], f[2], int(f[3]), int(f[4])


class Browser:
    """Chromium driven over its debugging pipe (fd 3 in, fd 4 out): no port, no extra modules."""

    def __init__(self, workdir):
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()

        def fds():  # the pipe's ends may themselves be 3 or 4: move them out of the way first
            a, b = os.dup(to_r), os.dup(from_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
             "--force-device-scale-factor=1", "--remote-debugging-pipe", "--user-data-dir=" + workdir + "/profile",
             "about:blank"], preexec_fn=fds, pass_fds=(3, 4), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.buf = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.to_w, json.dumps(msg).encode() + b"\0")
        return self.next_id

    def read(self, deadline):
        while b"\0" not in self.buf:
            if time.time() > deadline:
                raise TimeoutError
            chunk = os.read(self.from_r, 1 << 20)
            if not chunk:
                raise EOFError
            self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, params=None, session=None, timeout=60):
        want = self.send(method, params, session)
        deadline = time.time() + timeout
        while True:
            m = self.read(deadline)
            if m.get("id") == want:
                if "error" in m:
                    raise RuntimeError(method + ": " + str(m["error"]))
                return m.get("result", {})
            self.events.append(m)

    def wait_event(self, name, session, timeout=60):
        deadline = time.time() + timeout
        while True:
            for i, m in enumerate(self.events):
                if m.get("method") == name and m.get("sessionId") == session:
                    del self.events[i]
                    return
            self.events.append(self.read(deadline))

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def chromium(workdir):
    b = Browser(workdir)
    try:
        for src, png, txt, w, h in jobs():
            try:
                target = b.call("Target.createTarget", {"url": "about:blank"})["targetId"]
                s = b.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
                b.call("Emulation.setDeviceMetricsOverride",
                       {"width": w, "height": h, "deviceScaleFactor": 1, "mobile": False}, s)
                b.call("Page.enable", {}, s)
                b.call("Page.navigate", {"url": "file://" + os.path.abspath(src)}, s)
                b.wait_event("Page.loadEventFired", s)
                shot = b.call("Page.captureScreenshot", {"format": "png"}, s)["data"]
                with open(png, "wb") as f:
                    f.write(base64.b64decode(shot))
                text = b.call("Runtime.evaluate", {"expression": "document.body ? document.body.innerText : ''",
                                                   "returnByValue": True}, s)["result"].get("value", "")
                with open(txt, "w", encoding="utf-8") as f:
                    f.write(text)
                b.call("Target.closeTarget", {"targetId": target})
            except Exception as e:
                print("%s: %s" % (src, e), file=sys.stderr)
    finally:
        b.close()


def libreoffice(workdir):
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.awt import Point, Size

    def pv(name, value):
        p = PropertyValue()
        p.Name = name
        p.Value = value
        return p

    pipe = "vistrane-render-%d" % os.getpid()
    proc = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                             "-env:UserInstallation=file://" + os.path.abspath(workdir) + "/lo-profile",
                             "--accept=pipe,name=%s;urp;" % pipe], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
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
            sys.exit("soffice did not answer")
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        for src, pdf, _txt, _w, _h in jobs():
            try:
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(src)), "_blank", 0,
                                                   (pv("Hidden", True),))
                if doc is None:
                    raise RuntimeError("not loaded")
                flt = "writer_pdf_Export"
                # Text documents and workbooks have draw pages too: they are printed as they are.
                if doc.supportsService("com.sun.star.text.TextDocument"):
                    pass
                elif doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
                    flt = "calc_pdf_Export"
                elif hasattr(doc, "getDrawPages"):
                    # A picture opens as one shape on a paper page: the page becomes the shape's box.
                    flt = "draw_pdf_Export"
                    page = doc.getDrawPages().getByIndex(0)
                    x0 = y0 = 10 ** 9
                    x1 = y1 = -10 ** 9
                    for i in range(page.getCount()):
                        sh = page.getByIndex(i)
                        p, z = sh.getPosition(), sh.getSize()
                        x0, y0 = min(x0, p.X), min(y0, p.Y)
                        x1, y1 = max(x1, p.X + z.Width), max(y1, p.Y + z.Height)
                    if x1 > x0 and y1 > y0:
                        for i in range(page.getCount()):
                            sh = page.getByIndex(i)
                            p = sh.getPosition()
                            sh.setPosition(Point(p.X - x0, p.Y - y0))
                        for m in ("BorderLeft", "BorderRight", "BorderTop", "BorderBottom"):
                            page.setPropertyValue(m, 0)
                        page.Width, page.Height = x1 - x0, y1 - y0
                doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(pdf)), (pv("FilterName", flt),))
                doc.close(True)
            except Exception as e:
                print("%s: %s" % (src, e), file=sys.stderr)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()


if __name__ == "__main__":
    os.makedirs(sys.argv[2], exist_ok=True)
    {"chromium": chromium, "libreoffice": libreoffice}[sys.argv[1]](sys.argv[2])
