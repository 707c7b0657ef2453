/* The library through a C interface: for C programs, for other languages
   (through their C bindings: Python's ctypes, for one) and for C++ built
   against another standard library ABI. The same code as <vark/vark.h>,
   whose comments tell in full what each call checks; this header says what
   the C calls add.

   Conventions:
   - Handles are opaque (vark_archive, vark_writer); each is created by one
     call and freed by one (vark_archive_close, vark_writer_free).
   - Every call that can fail returns a vark_status and takes, last, a
     vark_message that it fills with one line naming what failed (an empty
     text on success); NULL when the message is not wanted.
   - Callbacks are yours: a context pointer goes back to each of them. They
     are called on the thread that made the call, but for a vark_reader's,
     which every thread unpacking from its archive calls, possibly at once.
   - Strings are NUL-terminated; paths are host paths; stored names use
     "\" as separator.
   - Nothing here ends the program, writes to the console or keeps global
     state. */
#ifndef VARK_C_H
#define VARK_C_H

#include <stddef.h>
#include <stdint.h>

#include "vark/export.h"
#include "vark/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ results */

/* The values of vark::Status. */
typedef enum vark_status {
  VARK_OK = 0,
  VARK_NOT_FOUND = 1,
  VARK_NOT_ARCHIVE = 2,
  VARK_BAD_ARCHIVE = 3,
  VARK_DAMAGED = 4,
  VARK_READ_ERROR = 5,
  VARK_WRITE_ERROR = 6,
  VARK_OUT_OF_MEMORY = 7,
  VARK_INVALID_ARGUMENT = 8,
  VARK_CANCELLED = 9,
  VARK_UNSAFE_PATH = 10,
  VARK_EXISTS = 11
} vark_status;

/* "ok", "not found", ... as vark::StatusName; "unknown status" otherwise. */
VARK_API const char* vark_status_name(int status);

#define VARK_MESSAGE_SIZE 512
typedef struct vark_message {
  char text[VARK_MESSAGE_SIZE]; /* cut to fit, always NUL-terminated */
} vark_message;

/* ------------------------------------------------------------ versions */

/* VARK_VERSION_NUMBER and the display form ("1.1g") of the library that runs. */
VARK_API unsigned vark_version_number(void);
VARK_API const char* vark_version_string(void);

/* ------------------------------------------------------------ limits */

#define VARK_MAX_MEMBER_SIZE 0x7FFFFFFFu /* bytes in a member */
#define VARK_MAX_MEMBERS 65535u          /* members in an archive */
#define VARK_MAX_PATH_LENGTH 67u         /* a stored path with its final "\" */
#define VARK_MAX_NAME_LENGTH 12u
#define VARK_EARLIEST_DOS_DATE_TIME 0x00210000u /* 1980-01-01 00:00:00 */
#define VARK_LATEST_DOS_DATE_TIME 0xFC463387u   /* 2106-02-06 06:28:14 */

/* Nonzero when dos_date_time (DOS date << 16 | time) is one the archive
   time holds: vark::DosDateTimeValid. */
VARK_API int vark_dos_date_time_valid(uint32_t dos_date_time);

/* ------------------------------------------------------------ callbacks */

/* Takes size bytes; 0 when all were taken, anything else stops the call
   with VARK_WRITE_ERROR. */
typedef int (*vark_write_fn)(void* context, const void* data, size_t size);

/* Progress and cancel, both optional (NULL), at least once per 32 KiB of data:
   advance gets done of total bytes of the run under way (see
   vark::Progress), cancelled returning nonzero stops the call with
   VARK_CANCELLED. The whole struct may be NULL. */
typedef struct vark_progress {
  void (*advance)(void* context, uint64_t done, uint64_t total);
  int (*cancelled)(void* context);
  void* context;
} vark_progress;

/* ------------------------------------------------------------ reading */

typedef struct vark_archive vark_archive;

/* An archive's bytes read through your callbacks. */
typedef struct vark_reader {
  /* Up to size bytes from offset into buffer: the count read (0 at the
     end), or -1 when the read failed. */
  long long (*read_at)(void* context, uint64_t offset, void* buffer, size_t size);
  /* Called once when the archive is closed, or when the open fails; may be NULL. */
  void (*close)(void* context);
  uint64_t size; /* the archive's length */
  void* context;
} vark_reader;

/* Open an archive: a host path, a descriptor of yours (read through a
   duplicate: yours stays yours), bytes in memory (not copied: they must
   outlive the archive) or a reader (copied; its context must outlive the
   archive). On failure *archive is NULL, but for VARK_BAD_ARCHIVE: it then
   holds the members before the damage, to be closed as any other. */
VARK_API vark_status vark_archive_open(const char* path, vark_archive** archive, vark_message* message);
VARK_API vark_status vark_archive_open_fd(int fd, vark_archive** archive, vark_message* message);
VARK_API vark_status vark_archive_open_memory(const void* data, size_t size, vark_archive** archive,
                                              vark_message* message);
VARK_API vark_status vark_archive_open_reader(const vark_reader* reader, vark_archive** archive,
                                              vark_message* message);
VARK_API void vark_archive_close(vark_archive* archive); /* NULL is left alone */

/* The same four, opened with options: VARK_OPEN_SALVAGE walks on past
   damaged members (vark::OpenOptions::salvage); the regions it passed over
   come back from vark_archive_skipped, and the status is then
   VARK_BAD_ARCHIVE with the members found. */
#define VARK_OPEN_SALVAGE 1u
VARK_API vark_status vark_archive_open_with(const char* path, unsigned options, vark_archive** archive,
                                            vark_message* message);
VARK_API vark_status vark_archive_open_fd_with(int fd, unsigned options, vark_archive** archive,
                                               vark_message* message);
VARK_API vark_status vark_archive_open_memory_with(const void* data, size_t size, unsigned options,
                                                   vark_archive** archive, vark_message* message);
VARK_API vark_status vark_archive_open_reader_with(const vark_reader* reader, unsigned options,
                                                   vark_archive** archive, vark_message* message);
/* The regions a salvage walk passed over (vark::Archive::skipped): their
   number, and region index as offset and length in the file;
   VARK_INVALID_ARGUMENT for an index past them. */
VARK_API size_t vark_archive_skipped_count(const vark_archive* archive);
VARK_API vark_status vark_archive_skipped(const vark_archive* archive, size_t index, uint64_t* offset,
                                          uint64_t* length);
/* Where the archive header stands in the file: 0, or the length of a
   self-extracting program's image in front of it. */
VARK_API uint64_t vark_archive_offset(const vark_archive* archive);

/* The members read, and the count the archive header announces. */
VARK_API size_t vark_archive_count(const vark_archive* archive);
VARK_API unsigned vark_archive_announced(const vark_archive* archive);

/* One member as its header describes it (vark::Member). */
typedef struct vark_member {
  const char* path; /* "\" separators, ends in "\" unless empty; valid while the archive is open */
  const char* name;
  uint8_t type;       /* VARK_METHOD_*, VARK_TYPE_DIRECTORY, VARK_TYPE_SPECIAL */
  uint8_t attributes; /* DOS attributes: 0x01 r, 0x02 h, 0x04 s, 0x10 d, 0x20 a */
  uint32_t original_size;
  uint32_t packed_size;
  uint32_t crc;           /* CRC-32 of the original bytes */
  uint32_t time;          /* the archive time */
  uint32_t dos_date_time; /* DOS date << 16 | DOS time */
  uint64_t header_offset;
  uint64_t data_offset;
} vark_member;

/* Member index, 0 up to vark_archive_count() - 1; VARK_INVALID_ARGUMENT otherwise. */
VARK_API vark_status vark_archive_member(const vark_archive* archive, size_t index, vark_member* member);

#define VARK_METHOD_CPY 0x20
#define VARK_METHOD_ASC 0x21
#define VARK_METHOD_HSC 0x22
#define VARK_TYPE_DIRECTORY 0x2E
#define VARK_TYPE_SPECIAL 0x2F
/* "CPY", "ASC", "HSC", "DIR", "SPC"; "???" for another type. */
VARK_API const char* vark_method_name(uint8_t type);

/* Unpack member index, checking its length and CRC-32: to write, to a
   descriptor of yours (from its position on), to a file at a host path
   (which appears only when complete and good), or nowhere (the test).
   Bytes given to write or a descriptor before damage is found stay given. */
VARK_API vark_status vark_archive_unpack(const vark_archive* archive, size_t index, vark_write_fn write,
                                         void* write_context, const vark_progress* progress,
                                         vark_message* message);
VARK_API vark_status vark_archive_unpack_fd(const vark_archive* archive, size_t index, int fd,
                                            const vark_progress* progress, vark_message* message);
VARK_API vark_status vark_archive_unpack_file(const vark_archive* archive, size_t index, const char* path,
                                              const vark_progress* progress, vark_message* message);
VARK_API vark_status vark_archive_test(const vark_archive* archive, size_t index, const vark_progress* progress,
                                       vark_message* message);

/* vark::ExtractOptions; vark_extract_options_init gives the defaults. */
typedef struct vark_extract_options {
  int use_paths;        /* 1: the stored path below the folder; 0: the bare name */
  int overwrite;        /* 1: replace an existing file; 0: VARK_EXISTS */
  int apply_time;       /* 1: the member's time as modification time */
  int apply_attributes; /* 1: a read-only member becomes a read-only file */
} vark_extract_options;
VARK_API void vark_extract_options_init(vark_extract_options* options);

/* Extracts member index below the folder at a host path: vark::Archive::
   ExtractTo. options may be NULL (the defaults). */
VARK_API vark_status vark_archive_extract(const vark_archive* archive, size_t index, const char* folder,
                                          const vark_extract_options* options, const vark_progress* progress,
                                          vark_message* message);

/* ------------------------------------------------------------ writing */

#define VARK_CHOICE_BEST 0       /* both methods to 48 KiB, trials above */
#define VARK_CHOICE_FORCED 1     /* `forced` for every member (CPY when it grows) */
#define VARK_CHOICE_BOTH_WHOLE 2 /* both methods on the whole member */

/* vark::PackSettings; vark_pack_settings_init gives the defaults. */
typedef struct vark_pack_settings {
  int choice;              /* VARK_CHOICE_* */
  uint8_t forced;          /* VARK_METHOD_* */
  uint16_t search_depth;   /* 1 to 65535, default 1024 */
  uint16_t distance_limit; /* 1 to 65535, default 8192 */
} vark_pack_settings;
VARK_API void vark_pack_settings_init(vark_pack_settings* settings);

/* Writes over bytes written before, at offset from the archive's start
   (once, for the member count); 0 when done. */
typedef int (*vark_rewrite_fn)(void* context, uint64_t offset, const void* data, size_t size);

/* For an archive written in order (vark::StreamOptions). */
typedef struct vark_stream_options {
  long announced_count;     /* the member count to announce from the start, or -1 */
  const char* spill_folder; /* where large members wait; NULL: $TMPDIR or /tmp */
} vark_stream_options;
VARK_API void vark_stream_options_init(vark_stream_options* options);

typedef struct vark_writer vark_writer;

/* A writer of a new archive: in memory (vark_writer_bytes), streamed into a
   new file that takes the host path at vark_writer_finish, to a descriptor
   of yours, or to your callbacks (rewrite may be NULL: then announce the
   count). settings and options may be NULL (the defaults). */
VARK_API vark_status vark_writer_new_memory(const vark_pack_settings* settings, vark_writer** writer,
                                            vark_message* message);
VARK_API vark_status vark_writer_new_file(const char* path, const vark_pack_settings* settings,
                                          vark_writer** writer, vark_message* message);
VARK_API vark_status vark_writer_new_fd(int fd, const vark_pack_settings* settings,
                                        const vark_stream_options* options, vark_writer** writer,
                                        vark_message* message);
VARK_API vark_status vark_writer_new_callbacks(vark_write_fn write, vark_rewrite_fn rewrite, void* context,
                                               const vark_pack_settings* settings,
                                               const vark_stream_options* options, vark_writer** writer,
                                               vark_message* message);
/* Frees the writer; a streamed file that was not finished is removed. */
VARK_API void vark_writer_free(vark_writer* writer);

/* Members, as vark::ArchiveWriter adds them: bytes in memory, a host file
   (or folder), a directory entry, a member of an open archive copied
   unchanged. dos_date_time must be valid (vark_dos_date_time_valid). */
VARK_API vark_status vark_writer_add_memory(vark_writer* writer, const char* stored_name, const void* data,
                                            size_t size, uint8_t attributes, uint32_t dos_date_time,
                                            const vark_progress* progress, vark_message* message);
VARK_API vark_status vark_writer_add_file(vark_writer* writer, const char* path, const char* stored_name,
                                          const vark_progress* progress, vark_message* message);
VARK_API vark_status vark_writer_add_directory(vark_writer* writer, const char* stored_name, uint8_t attributes,
                                               uint32_t dos_date_time, vark_message* message);
VARK_API vark_status vark_writer_copy_member(vark_writer* writer, const vark_archive* from, size_t index,
                                             const vark_progress* progress, vark_message* message);
/* Completes a streamed archive. */
VARK_API vark_status vark_writer_finish(vark_writer* writer, vark_message* message);

VARK_API unsigned vark_writer_count(const vark_writer* writer);
/* In memory: the archive so far, valid until the next call on the writer. */
VARK_API const void* vark_writer_bytes(const vark_writer* writer, size_t* size);

/* ------------------------------------------------------------ raw streams */

/* The bare packed bytes of one method, without header, length or CRC: keep
   the original size and the CRC-32 (crc, when not NULL, gets it both ways).
   Unpacking must give exactly original_size bytes; anything else is
   VARK_DAMAGED. settings may be NULL. */
VARK_API vark_status vark_pack_stream(uint8_t method, const void* input, size_t size, vark_write_fn write,
                                      void* write_context, const vark_pack_settings* settings, uint32_t* crc,
                                      const vark_progress* progress, vark_message* message);
VARK_API vark_status vark_unpack_stream(uint8_t method, const void* packed, size_t packed_size,
                                        uint32_t original_size, vark_write_fn write, void* write_context,
                                        uint32_t* crc, const vark_progress* progress, vark_message* message);

#ifdef __cplusplus
}
#endif

#endif
