"""Test cases on one server and one browser, and the run that ctest starts."""

import os
import signal
import sys
import tempfile
import unittest

from .chromium import Browser
from .folders import page_files, page_folder
from .server import Server


class BrowserTestCase(unittest.TestCase):
    """Tests that share one static server and one browser, both stopped when the class is done."""

    @classmethod
    def start(cls, root, headers=None):
        cls.server = Server(root, headers)
        cls.addClassCleanup(cls.server.close)
        cls.browser = Browser()
        cls.addClassCleanup(cls.browser.close)

    @classmethod
    def start_folders(cls, prefix, lacking=(), headers=None):
        """The server on a scratch root that holds the page as "whole/" and, for each of the
        page's file names in `lacking`, "no-NAME/": the page less that file."""
        cls.folder = page_folder()
        cls.files = page_files(cls.folder)
        cls.root = tempfile.TemporaryDirectory(prefix=prefix)
        cls.addClassCleanup(cls.root.cleanup)
        os.symlink(os.path.abspath(cls.folder), os.path.join(cls.root.name, "whole"))
        for name in lacking:
            folder = os.path.join(cls.root.name, "no-" + name)
            os.mkdir(folder)
            for entry in os.listdir(cls.folder):
                if entry != cls.files["files"][name]["path"]:
                    os.symlink(os.path.abspath(os.path.join(cls.folder, entry)), os.path.join(folder, entry))
        cls.start(cls.root.name, headers)

    def new_page(self, keep=True, worker=False):
        """A tab, closed when the test ends (unless `keep` is false: then the caller closes it)."""
        page = self.browser.new_page(worker)
        if keep:
            self.addCleanup(page.close)
        return page


def main():
    """unittest's main, with exit code 77 (ctest's SKIP_RETURN_CODE) when everything was skipped."""
    # A terminated run stops at once like Ctrl+C does (unittest would take an
    # exit as one more error and go on); the browsers close at exit.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    if result.skipped and result.testsRun <= len(result.skipped) and result.wasSuccessful():
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
