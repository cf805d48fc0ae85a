#!/usr/bin/env python3
"""The floor check's reading of links, on small link graphs with breaches planted."""

import os
import runpy
import subprocess
import sys
import tempfile
import types
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-include-roots")
# The script has no .py name to import it by: its functions, as a module's.
check = types.SimpleNamespace(**runpy.run_path(SCRIPT, run_name="check_include_roots"))


def graph(*targets):
    return ["\t".join(t) + "\n" for t in targets]


# The floors as the build has them, linked the way they may be.
BUILD = (
    ("platform", "STATIC_LIBRARY", "platform", ""),
    ("native_auth", "STATIC_LIBRARY", "native-auth", "platform"),
    ("savoli_imgui", "INTERFACE_LIBRARY", "", "imgui;PkgConfig::GLFW"),
    ("desktop_auth", "STATIC_LIBRARY", "desktop/src/auth", "platform;native_auth"),
    ("desktop_draw", "STATIC_LIBRARY", "desktop/src/draw", "savoli_imgui;$<LINK_ONLY:desktop_auth>"),
    ("desktop_app", "STATIC_LIBRARY", "desktop/src/app", "desktop_auth;::@(0x1);platform;::@"),
    ("desktop_pages", "STATIC_LIBRARY", "desktop/src/pages", "desktop_app;desktop_draw;savoli_imgui"),
    ("desktop_hub", "STATIC_LIBRARY", "desktop/src/hub", "desktop_pages;desktop_app"),
    ("desktop_shell", "STATIC_LIBRARY", "desktop/src/shell", "desktop_hub;-pthread"),
    ("savoli-desktop", "EXECUTABLE", "desktop/src/shell", "desktop_shell"),
    ("desktop_test_process", "STATIC_LIBRARY", "desktop/src/shell/tests", "savoli_imgui"),
    ("desktop_signin_window_tests", "EXECUTABLE", "desktop/src/pages/auth/tests",
     "desktop_hub;desktop_test_process;GTest::gtest_main"),
    ("desktop_shell_tests", "EXECUTABLE", "desktop/src/shell/tests", "desktop_shell"),
    ("hub_startup_probe", "EXECUTABLE", "bench", "desktop_shell"),
)


class LinkFloors(unittest.TestCase):
    def test_the_build_as_it_links_has_no_breach(self):
        self.assertEqual(check.link_breaches(graph(*BUILD)), set())

    def test_each_planted_link_is_one_breach(self):
        cases = [
            ("a page that links the shell",
             ("desktop_pages", "STATIC_LIBRARY", "desktop/src/pages", "desktop_app;desktop_shell"),
             "desktop/src/pages: desktop_pages links desktop_shell of the shell, above the pages"),
            ("a page's test that links the shell",
             ("desktop_signin_window_tests", "EXECUTABLE", "desktop/src/pages/auth/tests", "desktop_hub;desktop_shell"),
             "desktop/src/pages/auth/tests: the test desktop_signin_window_tests links desktop_shell of the shell"),
            ("a subsystem's library that links the toolkit, behind a generator expression",
             ("desktop_auth", "STATIC_LIBRARY", "desktop/src/auth", "platform;$<LINK_ONLY:savoli_imgui>"),
             "desktop/src/auth: desktop_auth links savoli_imgui of draw, above the subsystems' libraries"),
            ("the state that links the application object",
             ("desktop_app", "STATIC_LIBRARY", "desktop/src/app", "desktop_hub"),
             "desktop/src/app: desktop_app links desktop_hub of the hub window, above app"),
            ("the platform that links the sign-in library",
             ("platform", "STATIC_LIBRARY", "platform", "native_auth"),
             "platform: platform links native_auth of a component above it"),
        ]
        for name, planted, breach in cases:
            with self.subTest(name):
                targets = [planted if t[0] == planted[0] else t for t in BUILD]
                self.assertEqual(check.link_breaches(graph(*targets)), {breach})

    def test_the_check_fails_with_one_line_on_a_planted_page_that_links_the_shell(self):
        with tempfile.TemporaryDirectory() as root:
            source, build = os.path.join(root, "source"), os.path.join(root, "build")
            os.makedirs(source)
            os.makedirs(build)
            with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
                f.write("[]")
            planted = ("desktop_pages", "STATIC_LIBRARY", "desktop/src/pages", "desktop_app;desktop_shell")
            with open(os.path.join(build, "link_graph.tsv"), "w", encoding="utf-8") as f:
                f.writelines(graph(*[planted if t[0] == planted[0] else t for t in BUILD]))
            ran = subprocess.run([sys.executable, SCRIPT, source, build], capture_output=True, text=True)
            self.assertEqual(ran.returncode, 1)
            self.assertEqual(ran.stdout,
                             "desktop/src/pages: desktop_pages links desktop_shell of the shell, above the pages\n")


if __name__ == "__main__":
    unittest.main()
