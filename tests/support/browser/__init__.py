"""The page in headless Chromium, driven over the DevTools protocol.

A static server on 127.0.0.1 (a secure context, so the page gets its
AudioWorklet), one browser with SwiftShader's WebGL 2, and pages (tabs) in it.
Every wait is bounded and fails with what it was waiting for; the browser and
the server are always stopped, also when a test fails half way.

The parts: server (the static server), devtools (the protocol's connection),
chromium (the browser), page (a tab), pictures (PNG and measures), folders
(the page's folder and pages laid out anew), testing (test cases and main).
"""

from .chromium import CHROMIUM, Browser
from .devtools import Connection
from .folders import lay_out_page, page_files, page_folder, page_path, shell_paths
from .page import READ_BACK, READY_TIMEOUT, WINDOW, Page
from .pictures import data_url_png, png_rgb, psnr, shrink, spread
from .server import Server
from .testing import BrowserTestCase, main
from .waits import WaitFailed, wait_until

__all__ = ["CHROMIUM", "Browser", "Connection", "lay_out_page", "page_files", "page_folder", "page_path",
           "shell_paths", "READ_BACK", "READY_TIMEOUT", "WINDOW", "Page", "data_url_png", "png_rgb", "psnr",
           "shrink", "spread", "Server", "BrowserTestCase", "main", "WaitFailed", "wait_until"]
