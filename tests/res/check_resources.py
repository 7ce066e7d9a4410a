#!/usr/bin/python3
"""Checks the resources of a built tovrel.exe, read from the file itself: the
string table (every ID and text, in English and Russian, and nothing else),
the application manifest, icon group 128, the PE header's machine and
subsystem, and the import table (system DLLs only, none of the functions XP
lacks that libraries are known to pull in). Prints one line per failed check;
exits 1 if any failed.

    check_resources.py tovrel.exe
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_STRING, RT_GROUP_ICON, RT_MANIFEST = 3, 6, 14, 24

TEXTS = {
    128: "Tovrel Downloader",
    201: "Downloading version",
    202: "Self updating",
    203: "Installing version",
    205: "/s",
    301: "Error! Unable to update the program. Code 301",
    302: "Error! Unable to update the program as there is no write access to the disk. Code 302",
    303: "Unknown error! Code 303",
    305: "Error! Unable to update the program. Code 305",
    306: "Error! Incorrect data to updating. Code 306",
    307: "Error! Corrupted files to updating. Code 307",
    1128: "Tovrel Downloader",
    1201: "Загрузка версии",
    1202: "Установка обновления",
    1203: "Установка версии",
    1205: "/сек",
    1301: "Ошибка! Не удалось обновить программу. Код 301",
    1302: "Ошибка! Не удалось обновить программу, так как нет прав записи на диск. Код 302",
    1303: "Неизвестная ошибка! Код 303",
    1305: "Ошибка! Не удалось обновить программу. Код 305",
    1306: "Ошибка! Неверные данные для обновления. Код 306",
    1307: "Ошибка! Поврежденные файлы обновлений. Код 307",
}
ICON_SIZES = [256, 128, 96, 64, 48, 32, 16]

# DLLs every Windows from XP on has.
SYSTEM_DLLS = {"advapi32.dll", "comctl32.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
               "shell32.dll", "user32.dll", "ws2_32.dll"}
# Functions of those DLLs that came with Vista or later (or Server 2003) and
# that static libraries reach for when built for a newer Windows.
NOT_ON_XP = {
    "GetTickCount64", "GetSystemTimePreciseAsFileTime", "InitializeConditionVariable", "SleepConditionVariableCS",
    "SleepConditionVariableSRW", "WakeConditionVariable", "WakeAllConditionVariable", "InitializeSRWLock",
    "AcquireSRWLockExclusive", "AcquireSRWLockShared", "ReleaseSRWLockExclusive", "ReleaseSRWLockShared",
    "TryAcquireSRWLockExclusive", "InitOnceExecuteOnce", "InitOnceBeginInitialize", "InitOnceComplete",
    "GetFileInformationByHandleEx", "SetFileInformationByHandle", "CreateSymbolicLinkA", "CreateSymbolicLinkW",
    "GetFinalPathNameByHandleA", "GetFinalPathNameByHandleW", "GetLocaleInfoEx", "LCMapStringEx", "CompareStringEx",
    "CompareStringOrdinal", "GetUserDefaultLocaleName", "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue",
    "CancelIoEx", "GetQueuedCompletionStatusEx", "CreateEventExA", "CreateEventExW", "CreateMutexExA",
    "CreateMutexExW", "CreateSemaphoreExW", "QueryFullProcessImageNameA", "QueryFullProcessImageNameW",
    "GetErrorMode", "SetThreadErrorMode", "RegGetValueA", "RegGetValueW", "RegDeleteTreeA", "RegDeleteTreeW",
    "inet_pton", "inet_ntop", "InetPtonW", "InetNtopW", "WSAPoll", "GetThreadId",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


class PE:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem_version = struct.unpack_from("<HH", data, optional + 48)
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directories = optional + 96  # PE32
        self.import_rva = struct.unpack_from("<I", data, directories + 1 * 8)[0]
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + rawptr
        raise ValueError("RVA %#x outside every section" % rva)

    def imports(self):
        """{dll name in lower case: [function names]} of the import directory."""
        found = {}
        pos = self.offset(self.import_rva)
        while True:
            lookup, _, _, name_rva, thunks = struct.unpack_from("<IIIII", self.data, pos)
            if name_rva == 0:
                return found
            dll = self.cstring(name_rva).lower()
            functions = found.setdefault(dll, [])
            entry = self.offset(lookup or thunks)
            while True:
                value = struct.unpack_from("<I", self.data, entry)[0]
                if value == 0:
                    break
                functions.append("#%d" % (value & 0xFFFF) if value & 0x80000000 else self.cstring(value + 2))
                entry += 4
            pos += 20

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def resources(self):
        """{(type, id, language): bytes} for every resource with numeric type and id."""
        base = self.offset(self.resource_rva)
        found = {}

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                yield name, target

        for type_id, type_target in entries(0):
            for res_id, id_target in entries(type_target & 0x7FFFFFFF):
                for lang, lang_target in entries(id_target & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + lang_target)
                    start = self.offset(rva)
                    found[(type_id, res_id, lang)] = self.data[start:start + size]
        return found


def strings(resources):
    texts = {}
    for (kind, block, lang), data in resources.items():
        if kind != RT_STRING:
            continue
        check(lang == 0, "string block %d is not language-neutral (%#x)" % (block, lang))
        pos = 0
        for index in range(16):
            length = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            if length:
                texts[(block - 1) * 16 + index] = data[pos:pos + 2 * length].decode("utf-16-le")
            pos += 2 * length
    return texts


def check_icon_image(size, data):
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, depth, colour = struct.unpack_from(">IIBB", data, 16)
        check((width, height) == (size, size), "PNG icon %d is %dx%d" % (size, width, height))
        check((depth, colour) == (8, 6), "PNG icon %d is not 32-bit RGBA" % size)
        return
    header, width, height, _, bits = struct.unpack_from("<IiiHH", data, 0)
    check(header == 40, "icon %d has no BITMAPINFOHEADER" % size)
    check((width, height) == (size, 2 * size), "icon %d is %dx%d/2" % (size, width, height))
    if check(bits == 32, "icon %d has %d bits per pixel" % (size, bits)):
        alphas = data[40 + 3:40 + 4 * size * size:4]
        check(any(alphas) and not all(a == 255 for a in alphas), "icon %d has no alpha shape" % size)


def main():
    with open(sys.argv[1], "rb") as f:
        pe = PE(f.read())
    check(pe.machine == 0x14C and pe.magic == 0x10B, "not a 32-bit x86 program")
    check(pe.subsystem == 2, "subsystem %d is not the GUI" % pe.subsystem)
    check(pe.subsystem_version == (5, 1), "subsystem version %d.%d is not 5.1" % pe.subsystem_version)
    imports = pe.imports()
    check("kernel32.dll" in imports and len(imports["kernel32.dll"]) > 10, "the import table reads wrong: %r" % imports)
    for dll in sorted(set(imports) - SYSTEM_DLLS):
        check(False, "imports %s, which is not a system DLL of every Windows from XP on" % dll)
    for dll, functions in sorted(imports.items()):
        for name in sorted(set(functions) & NOT_ON_XP):
            check(False, "imports %s from %s, which Windows XP does not have" % (name, dll))
    resources = pe.resources()

    texts = strings(resources)
    for id_, text in sorted(TEXTS.items()):
        check(texts.get(id_) == text, "text %d is %r, not %r" % (id_, texts.get(id_), text))
    for id_ in sorted(set(texts) - set(TEXTS)):
        check(False, "unexpected text %d: %r" % (id_, texts[id_]))

    manifests = [data for (kind, res_id, _), data in resources.items() if kind == RT_MANIFEST and res_id == 1]
    if check(len(manifests) == 1, "no manifest resource 1"):
        root = ET.fromstring(manifests[0])
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "ws": "http://schemas.microsoft.com/SMI/2005/WindowsSettings"}
        deps = root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
        comctl = [d.attrib for d in deps if d.get("name") == "Microsoft.Windows.Common-Controls"]
        check(len(comctl) == 1 and comctl[0].get("version") == "6.0.0.0"
              and comctl[0].get("processorArchitecture") == "x86"
              and comctl[0].get("publicKeyToken") == "6595b64144ccf1df",
              "no Common-Controls 6.0.0.0 x86 dependency: %r" % comctl)
        levels = root.findall(".//v3:requestedExecutionLevel", ns)
        check([l.get("level") for l in levels] == ["asInvoker"], "execution level is not asInvoker")
        dpi = root.findall(".//ws:dpiAware", ns)
        check([d.text.strip() for d in dpi] == ["true"], "dpiAware is not true")

    groups = [data for (kind, res_id, _), data in resources.items() if kind == RT_GROUP_ICON and res_id == 128]
    check([res_id for (kind, res_id, _) in resources if kind == RT_GROUP_ICON] == [128], "icon groups other than 128")
    if check(len(groups) == 1, "no icon group 128"):
        group = groups[0]
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        sizes = []
        for i in range(count):
            width, height, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            width, height = width or 256, height or 256
            sizes.append(width)
            check(width == height and bits == 32, "group entry %d is %dx%d, %d bits" % (i, width, height, bits))
            images = [data for (k, r, _), data in resources.items() if k == RT_ICON and r == icon_id]
            if check(len(images) == 1 and len(images[0]) == size, "icon image %d missing or of wrong size" % icon_id):
                check_icon_image(width, images[0])
        check(kind == 1 and sizes == ICON_SIZES, "icon sizes %r, not %r" % (sizes, ICON_SIZES))

    for failure in failures:
        print("FAIL:", failure)
    print("%d texts, manifest and %d icon sizes checked: %s" % (len(TEXTS), len(ICON_SIZES),
                                                               "failed" if failures else "passed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
