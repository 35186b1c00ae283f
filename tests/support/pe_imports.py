"""The import directory of a 32-bit Windows program, read from the file: which functions of which
DLLs the loader must find before the program's first instruction runs."""
from __future__ import annotations

import struct
from pathlib import Path

IMAGE_DIRECTORY_ENTRY_IMPORT = 1
IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13
PE32_MAGIC = 0x10B
ORDINAL_FLAG = 0x80000000


class PeError(ValueError):
    pass


class _Image:
    def __init__(self, data: bytes):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        sections, optional_size = struct.unpack_from("<2xH12xH", data, pe + 4)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != PE32_MAGIC:
            raise PeError("not a 32-bit (PE32) image")
        self.directories = optional + 96
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<8xIIII", data, table + 40 * i)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def directory(self, index: int) -> tuple[int, int]:
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def offset(self, rva: int) -> int:
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise PeError(f"address {rva:#x} lies in no section")

    def u32(self, rva: int) -> int:
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def text(self, rva: int) -> str:
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")


def imports(path: Path) -> dict[str, set[str]]:
    """{dll name in lower case: {function names, or "#ordinal"}} of the static imports."""
    image = _Image(Path(path).read_bytes())
    rva, size = image.directory(IMAGE_DIRECTORY_ENTRY_IMPORT)
    found: dict[str, set[str]] = {}
    if not rva:
        return found
    for entry in range(rva, rva + size, 20):
        lookup, _, _, name, thunks = struct.unpack_from("<IIIII", image.data, image.offset(entry))
        if not name:
            break
        functions = found.setdefault(image.text(name).lower(), set())
        table = lookup or thunks
        while True:
            value = image.u32(table)
            if not value:
                break
            functions.add(f"#{value & 0xFFFF}" if value & ORDINAL_FLAG else image.text(value + 2))
            table += 4
    return found


def has_delay_imports(path: Path) -> bool:
    return _Image(Path(path).read_bytes()).directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT)[0] != 0
