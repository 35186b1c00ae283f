"""Runs the cross-built GoogleTest suite (registry, grab, loader, encoder...) inside the test
session, with its display and prefix."""


def test_win_tests_pass(wine):
    exe = wine.win_dir / "tests" / "win_tests.exe"
    assert exe.is_file(), f"{exe} is missing: build the Windows tree first"
    result = wine.wine(exe, "--gtest_brief=1", timeout=600, cwd=wine.root)
    output = result.stdout + result.stderr
    assert result.returncode == 0, f"win_tests.exe failed (exit code {result.returncode}):\n{output}"
    assert "[  PASSED  ]" in output and "[  PASSED  ] 0 tests" not in output, \
        f"win_tests.exe ran no tests:\n{output}"
