"""The loader's Win32 fuzz target (fuzz_cdib_win.exe) under Wine: the corpus and a few hundred
deterministic mutations of each of its files, then frames with sound headers of huge sizes, go
through the real file system class, the loader, GDI and the scaled frame files, as frame files of
a recording do. It stops at the first fault or crash and leaves the input that caused it in its
folder."""
import re
import shutil
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
CORPUS = REPO / "tests" / "fuzz" / "corpus" / "fuzz_cdib"
MUTATIONS = 300
SUMMARY = re.compile(r"inputs (\d+) seeds (\d+) accepted (\d+) refused (\d+) "
                     r"huge (\d+) accepted (\d+) refused (\d+) ms (\d+)")


def test_frame_files_of_any_bytes_pass_the_win32_path_unharmed(wine):
    exe = wine.win_dir / "tests" / "fuzz" / "fuzz_cdib_win.exe"
    assert exe.is_file(), f"{exe} is missing: build the Windows tree first"
    folder = wine.root / "fuzz_cdib_win"
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    seeds = sorted(p for p in CORPUS.iterdir() if p.is_file())

    result = wine.wine(exe, wine.to_windows_path(folder), str(MUTATIONS), wine.to_windows_path(CORPUS),
                       timeout=120)
    output = result.stdout + result.stderr
    assert result.returncode == 0, f"{output}\n(the input is {folder / 'failing-input.bmp'})"
    match = SUMMARY.search(result.stdout)
    assert match, output
    inputs, seen, accepted, refused, huge, huge_accepted, huge_refused, _ = map(int, match.groups())
    assert (seen, inputs) == (len(seeds), len(seeds) * (MUTATIONS + 1))
    assert accepted + refused == inputs
    # Both ways through were taken often: drawn and saved frames, and refusals that keep the last.
    assert accepted >= inputs // 20 and refused >= inputs // 2, output
    # Every huge frame at the most pixels loads and is drawn; none beyond them does.
    assert (huge, huge_accepted, huge_refused) == (18, 6, 12), output
