"""The two builds of the codec DLL, read from their files: each is a Windows DLL for its machine
(Wine here runs 32-bit programs only, so the 64-bit one is checked only so), exports DriverProc
by that plain name, as the driver manager looks it up, and needs no DLL but the system's own."""
from __future__ import annotations

import os
import struct
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "winmm.dll", "user32.dll"}
IMAGE_FILE_DLL = 0x2000


class Pe:
    """The headers, exports and imports of a PE32 or PE32+ file."""

    def __init__(self, path: Path):
        self.data = data = path.read_bytes()
        assert data[:2] == b"MZ", f"{path} is not an executable"
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0"
        self.machine, sections, self.characteristics = struct.unpack_from("<H H 12x 2x H", data, pe + 4)
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.directories = optional + (96 if self.magic == 0x10B else 112)
        self.sections = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i) for i in range(sections)]

    def offset(self, rva: int) -> int:
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} lies in no section")

    def text(self, rva: int) -> str:
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def directory(self, index: int) -> tuple[int, int]:
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def exports(self) -> list[str]:
        rva, _ = self.directory(0)
        names, table = struct.unpack_from("<24xI4xI", self.data, self.offset(rva))
        return [self.text(struct.unpack_from("<I", self.data, self.offset(table + 4 * i))[0]) for i in range(names)]

    def imported_dlls(self) -> set[str]:
        rva, size = self.directory(1)
        dlls = set()
        for entry in range(rva, rva + size, 20):
            name = struct.unpack_from("<12xI", self.data, self.offset(entry))[0]
            if not name:
                break
            dlls.add(self.text(name).lower())
        return dlls


@pytest.mark.parametrize("path, machine, magic", [
    ("win/codec/snapmoth-zmbv.dll", 0x14C, 0x10B),          # i386, PE32
    ("win/codec64/codec/snapmoth-zmbv.dll", 0x8664, 0x20B),  # x86-64, PE32+
], ids=["32-bit", "64-bit"])
def test_the_codec_dll_is_a_driver_for_its_machine(path, machine, magic):
    dll = BUILD / path
    assert dll.is_file(), f"{dll} is missing: build the Windows tree first"
    image = Pe(dll)
    assert (image.machine, image.magic) == (machine, magic)
    assert image.characteristics & IMAGE_FILE_DLL
    assert image.exports() == ["DriverProc"]
    assert image.imported_dlls() <= SYSTEM_DLLS, image.imported_dlls()
