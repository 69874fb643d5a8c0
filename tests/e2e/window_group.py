"""The tests about windows (those marked with harness.about_windows), for a run under one window
manager: `VELLORIN_WM=mutter python3 -m unittest -v window_group`."""

import harness


def load_tests(loader, tests, pattern):
    return harness.window_tests(loader)
