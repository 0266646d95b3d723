"""The page's message boxes: the farewell after Escape, and the start-up
failures of pages whose data lacks a file, each with its exit code."""

import os
import tempfile

import browser

# Pages laid out from stages lacking a file (and the archive, so that the
# loose files are all there is), with the box each one must end in.
FAILURES = [
    ("no-soundtrack", "data/doviror.ogg", "kunne ikke åpne fet lyd 2.0"),
    ("no-picture", "data/greets.jpg", "kunne ikke åpne fett bilde"),
    ("no-mesh", "data/sphere01.kro", "kunne ikke åpne fett objekt"),
]


class DialogTest(browser.BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        folder = browser.page_folder()
        cls.root = tempfile.TemporaryDirectory(prefix="tusse-web-pages-")
        cls.addClassCleanup(cls.root.cleanup)
        os.symlink(os.path.abspath(folder), os.path.join(cls.root.name, "whole"))
        for name, leave_out, _ in FAILURES:
            browser.lay_out_page(os.path.join(cls.root.name, name), (leave_out,), archive=False)
        cls.start(cls.root.name)

    def open_page(self, name):
        page = self.new_page()
        page.navigate(f"{self.server.url}{name}/")
        return page

    def dismiss(self, page):
        """OK, clicked as a visitor would; returns the exit code the page ended with."""
        page.click_on("#tusse-dialog-ok")
        page.wait_state("ended", 10)
        self.assertIsNone(page.evaluate("tusse.dialog"))
        self.assertFalse(page.evaluate("document.getElementById('tusse-dialog').open"))
        return page.evaluate("tusse.exitCode")

    def shown_dialog(self, page):
        """(caption, text) as the page's elements show them and as tusse.dialog says."""
        shown = page.evaluate("[document.getElementById('tusse-dialog').open,"
                              " document.getElementById('tusse-dialog-caption').textContent,"
                              " document.getElementById('tusse-dialog-text').textContent]")
        self.assertTrue(shown[0], "the dialog element is not open")
        said = page.evaluate("tusse.dialog")
        self.assertEqual((said["caption"], said["text"]), (shown[1], shown[2]))
        return shown[1], shown[2]

    def test_escape_says_farewell_and_ok_ends_with_0(self):
        page = self.open_page("whole")
        page.wait_state("ready", browser.READY_TIMEOUT)
        page.click_on("#canvas")
        page.wait_for("tusse.frames > 2 && tusse.showTime() > 0", 20, "frames after the click")
        page.press("Escape")
        page.wait_state("dialog", 10)
        self.assertEqual(self.shown_dialog(page), ("In your face", "Frigi minnet ditt sjøl, taper"))
        # The frame loop is over: no frame comes while the box is up.
        frames = page.evaluate("tusse.frames")
        page.sleep(1.0)
        self.assertEqual(page.evaluate("tusse.frames"), frames, "frames went on under the farewell")
        self.assertEqual(self.dismiss(page), 0)
        self.assertEqual(page.problems(), [])

    def test_a_page_lacking_a_file_says_which_kind_and_ends_with_1(self):
        for name, leave_out, text in FAILURES:
            with self.subTest(name):
                page = self.open_page(name)
                # Start-up fails before the page ever waits for a click.
                page.wait_state("dialog", browser.READY_TIMEOUT)
                self.assertEqual(self.shown_dialog(page), ("Error", text))
                self.assertEqual(page.evaluate("tusse.frames"), 0)
                self.assertEqual(self.dismiss(page), 1)
                self.assertEqual(page.problems(), [])


if __name__ == "__main__":
    browser.main()
