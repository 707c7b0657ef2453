"""Python, through ctypes, against the installed shared library: writes an
archive through callbacks, reads it back from memory, unpacks a member to a
callback and to a file, and reads the statuses, messages and version.

python3 ctypes_consumer.py LIBRARY WORK_DIR
"""
import ctypes
import os
import sys

lib = ctypes.CDLL(sys.argv[1])
work = sys.argv[2]

VARK_OK, VARK_DAMAGED, VARK_INVALID_ARGUMENT, VARK_CANCELLED = 0, 4, 8, 9


class Message(ctypes.Structure):
    _fields_ = [("text", ctypes.c_char * 512)]


class Member(ctypes.Structure):
    _fields_ = [("path", ctypes.c_char_p), ("name", ctypes.c_char_p), ("type", ctypes.c_uint8),
                ("attributes", ctypes.c_uint8), ("original_size", ctypes.c_uint32),
                ("packed_size", ctypes.c_uint32), ("crc", ctypes.c_uint32), ("time", ctypes.c_uint32),
                ("dos_date_time", ctypes.c_uint32), ("header_offset", ctypes.c_uint64),
                ("data_offset", ctypes.c_uint64)]


WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
REWRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t)
ADVANCE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)
CANCELLED = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)


class Progress(ctypes.Structure):
    _fields_ = [("advance", ADVANCE), ("cancelled", CANCELLED), ("context", ctypes.c_void_p)]


lib.vark_version_string.restype = ctypes.c_char_p
lib.vark_status_name.restype = ctypes.c_char_p
lib.vark_method_name.restype = ctypes.c_char_p
lib.vark_archive_count.restype = ctypes.c_size_t
lib.vark_archive_count.argtypes = [ctypes.c_void_p]
for name in ("vark_archive_close", "vark_writer_free"):
    getattr(lib, name).argtypes = [ctypes.c_void_p]
lib.vark_writer_new_callbacks.argtypes = [WRITE, REWRITE, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                          ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(Message)]
lib.vark_writer_add_memory.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t,
                                       ctypes.c_uint8, ctypes.c_uint32, ctypes.c_void_p, ctypes.POINTER(Message)]
lib.vark_writer_finish.argtypes = [ctypes.c_void_p, ctypes.POINTER(Message)]
lib.vark_archive_open_memory.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p),
                                         ctypes.POINTER(Message)]
lib.vark_archive_member.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Member)]
lib.vark_archive_unpack.argtypes = [ctypes.c_void_p, ctypes.c_size_t, WRITE, ctypes.c_void_p,
                                    ctypes.POINTER(Progress), ctypes.POINTER(Message)]
lib.vark_archive_unpack_file.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_void_p,
                                         ctypes.POINTER(Message)]
lib.vark_unpack_stream.argtypes = [ctypes.c_uint8, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32, WRITE,
                                   ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32), ctypes.c_void_p,
                                   ctypes.POINTER(Message)]


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


check(lib.vark_version_string() == b"1.1g", "version string")
check(lib.vark_version_number() == 10107, "version number")
check(lib.vark_status_name(VARK_DAMAGED) == b"damaged", "status name")

# Writing through callbacks into a bytearray.
archive = bytearray()


@WRITE
def write(context, data, size):
    archive.extend(ctypes.string_at(data, size))
    return 0


@REWRITE
def rewrite(context, offset, data, size):
    archive[offset:offset + size] = ctypes.string_at(data, size)
    return 0


text = b"".join(b"python line %d\n" % (i % 23) for i in range(8000))
message = Message()
writer = ctypes.c_void_p()
check(lib.vark_writer_new_callbacks(write, rewrite, None, None, None, ctypes.byref(writer),
                                    ctypes.byref(message)) == VARK_OK, message.text)
check(lib.vark_writer_add_memory(writer, b"PY\\TEXT.TXT", text, len(text), 0x20, 0x28CF0000, None,
                                 ctypes.byref(message)) == VARK_OK, message.text)
status = lib.vark_writer_add_memory(writer, b"A\nB.TXT", b"x", 1, 0x20, 0x28CF0000, None, ctypes.byref(message))
check(status == VARK_INVALID_ARGUMENT and b"control" in message.text, "a name with a line end")
check(lib.vark_writer_finish(writer, ctypes.byref(message)) == VARK_OK, message.text)
lib.vark_writer_free(writer)
check(archive[:4] == b"ZQ\x01\x00", "archive header %r" % bytes(archive[:4]))

# Reading it back from memory.
data = bytes(archive)
handle = ctypes.c_void_p()
check(lib.vark_archive_open_memory(data, len(data), ctypes.byref(handle), ctypes.byref(message)) == VARK_OK,
      message.text)
check(lib.vark_archive_count(handle) == 1, "count")
member = Member()
check(lib.vark_archive_member(handle, 0, ctypes.byref(member)) == VARK_OK, "member")
check(member.path == b"PY\\" and member.name == b"TEXT.TXT" and member.original_size == len(text), "member fields")
check(lib.vark_method_name(member.type) in (b"ASC", b"HSC"), "method")

unpacked = bytearray()


@WRITE
def collect(context, data, size):
    unpacked.extend(ctypes.string_at(data, size))
    return 0


polls = []
progress = Progress(ADVANCE(lambda context, done, total: polls.append((done, total))),
                    CANCELLED(lambda context: 0), None)
check(lib.vark_archive_unpack(handle, 0, collect, None, ctypes.byref(progress), ctypes.byref(message)) == VARK_OK,
      message.text)
check(bytes(unpacked) == text, "unpacked bytes")
check(polls and all(done <= total == len(text) for done, total in polls), "progress")

stop = Progress(ADVANCE(lambda context, done, total: None), CANCELLED(lambda context: 1), None)
check(lib.vark_archive_unpack(handle, 0, collect, None, ctypes.byref(stop), ctypes.byref(message))
      == VARK_CANCELLED, "cancel")

target = os.path.join(work, "text.txt").encode()
check(lib.vark_archive_unpack_file(handle, 0, target, None, ctypes.byref(message)) == VARK_OK, message.text)
with open(target, "rb") as f:
    check(f.read() == text, "unpacked file")
lib.vark_archive_close(handle)

# Stored data of the wrong length.
crc = ctypes.c_uint32()
check(lib.vark_unpack_stream(0x20, b"12345", 5, 10, collect, None, ctypes.byref(crc), None, ctypes.byref(message))
      == VARK_DAMAGED, "stored stream of the wrong length")
print("ctypes ok")
