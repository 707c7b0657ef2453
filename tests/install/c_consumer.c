/* A C program (compiled as C) built against the installed package: every
   part of the C interface once, in a folder given on the command line.
   Ends with status 0 and "c interface ok" when everything held. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vark/vark_c.h>

static int failures = 0;
/* Counts a failure and carries on, so one run reports every check that does not hold. The do/while
   makes the macro a single statement. */
#define CHECK(condition)                                          \
  do {                                                            \
    if (!(condition)) {                                           \
      printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                 \
    }                                                             \
  } while (0)

/* A growing buffer that write and rewrite callbacks fill. */
typedef struct buffer {
  unsigned char* data;
  size_t size;
  size_t limit; /* writes beyond fail */
} buffer;

static int append(void* context, const void* data, size_t size) {
  buffer* b = (buffer*)context;
  /* A nonzero return tells the library the write failed; the buffer keeps what it had. */
  if (b->size + size > b->limit) return 1;
  /* The extra byte keeps the request above zero, so an empty write to an empty buffer does not
     depend on what realloc does with size 0. */
  unsigned char* grown = (unsigned char*)realloc(b->data, b->size + size + 1);
  if (grown == NULL) return 1;
  b->data = grown;
  memcpy(b->data + b->size, data, size);
  b->size += size;
  return 0;
}

static int rewrite(void* context, uint64_t offset, const void* data, size_t size) {
  buffer* b = (buffer*)context;
  /* Only bytes already written can be replaced; this never grows the buffer. */
  if (offset + size > b->size) return 1;
  memcpy(b->data + offset, data, size);
  return 0;
}

static long long read_at(void* context, uint64_t offset, void* out, size_t size) {
  const buffer* b = (const buffer*)context;
  /* Besides reporting the end, this keeps the subtraction below from wrapping. With 100 bytes
     held, a read of 4096 at offset 90 is cut to 10. */
  if (offset >= b->size) return 0;
  if (size > b->size - offset) size = (size_t)(b->size - offset);
  memcpy(out, b->data + offset, size);
  return (long long)size;
}

static int reader_closed = 0;
static void close_reader(void* context) {
  (void)context;
  ++reader_closed;
}

/* The one context behind both progress callbacks: advance and cancelled each keep their own tally
   in it. */
typedef struct counter {
  unsigned long advances;
  unsigned long polls;
  unsigned long cancel_after;
} counter;

static void advance(void* context, uint64_t done, uint64_t total) {
  counter* c = (counter*)context;
  /* A report with done past total is not counted, so it cannot help the check on advances pass. */
  if (done <= total) ++c->advances;
}

static int cancelled(void* context) {
  counter* c = (counter*)context;
  /* With cancel_after at 3, the first three polls return 0 and the fourth returns 1. At the
     largest unsigned long it never cancels. */
  return ++c->polls > c->cancel_after;
}

static int same(const buffer* a, const void* data, size_t size) {
  return a->size == size && memcmp(a->data, data, size) == 0;
}

int main(int argc, char** argv) {
  /* All later file names are relative to this folder. It must not already hold "out", since the
     mkdir below has to succeed. Status 2 means the run never started, 1 that a check failed. */
  if (argc != 2 || chdir(argv[1]) != 0) return 2;
  vark_message message;

  /* Versions and names. */
  CHECK(strcmp(vark_version_string(), "1.1g") == 0);
  CHECK(vark_version_number() == VARK_VERSION_NUMBER);
  CHECK(strcmp(vark_status_name(VARK_DAMAGED), "damaged") == 0);
  CHECK(strcmp(vark_method_name(VARK_METHOD_HSC), "HSC") == 0);
  CHECK(vark_dos_date_time_valid(VARK_LATEST_DOS_DATE_TIME));
  CHECK(!vark_dos_date_time_valid(0xFFFFFFFFu));

  /* Some text that packs. */
  size_t text_size = 0;
  char* text = (char*)malloc(200000);
  /* A line takes at most 22 characters and the last one starts below 190000, so text and
     terminator stay well inside 200000 bytes. The text repeats every 37 lines, which lets it pack
     to under a quarter. */
  for (int i = 0; text_size < 190000; ++i) text_size += (size_t)sprintf(text + text_size, "line %d of the C test\n", i % 37);

  /* An archive in memory. */
  vark_writer* writer = NULL;
  CHECK(vark_writer_new_memory(NULL, &writer, &message) == VARK_OK);
  CHECK(vark_writer_add_memory(writer, "doc\\text.txt", text, text_size, 0x20, 0x28CF0000u, NULL, &message) ==
        VARK_OK);
  CHECK(vark_writer_add_directory(writer, "DOC", 0x10, 0x28CF0000u, &message) == VARK_OK);
  /* This add and the next must be refused, one for its path and one for its date, and neither may
     leave a member behind: the count stays at 2. */
  CHECK(vark_writer_add_memory(writer, "..\\EVIL.TXT", "x", 1, 0x20, 0x28CF0000u, NULL, &message) ==
        VARK_INVALID_ARGUMENT);
  CHECK(strstr(message.text, "EVIL") != NULL);
  CHECK(vark_writer_add_memory(writer, "LATE.TXT", "x", 1, 0x20, 0xFFFFFFFFu, NULL, &message) ==
        VARK_INVALID_ARGUMENT);
  CHECK(vark_writer_count(writer) == 2);
  size_t archive_size = 0;
  const void* bytes = vark_writer_bytes(writer, &archive_size);
  /* The copy outlives the writer, which is freed next. It backs the archive opened below and is
     the reference for the streamed archives. */
  unsigned char* archive_bytes = (unsigned char*)malloc(archive_size);
  memcpy(archive_bytes, bytes, archive_size);
  vark_writer_free(writer);

  /* Reading it: members, unpacking to a callback, test. */
  vark_archive* archive = NULL;
  CHECK(vark_archive_open_memory(archive_bytes, archive_size, &archive, &message) == VARK_OK);
  /* The same struct last went to a refused add, so this expects a successful open to leave the
     text empty. */
  CHECK(message.text[0] == '\0');
  CHECK(vark_archive_count(archive) == 2 && vark_archive_announced(archive) == 2);
  vark_member member;
  CHECK(vark_archive_member(archive, 0, &member) == VARK_OK);
  /* The name was given in lower case and is expected back in upper case, split into a path with
     its trailing backslash and a name. */
  CHECK(strcmp(member.path, "DOC\\") == 0 && strcmp(member.name, "TEXT.TXT") == 0);
  CHECK(member.original_size == text_size && member.packed_size < text_size / 4);
  CHECK(member.dos_date_time == 0x28CF0000u);
  CHECK(vark_archive_member(archive, 2, &member) == VARK_INVALID_ARGUMENT);
  /* The largest size_t as limit means append never refuses for size here. */
  buffer out = {NULL, 0, (size_t)-1};
  counter progress_count = {0, 0, (unsigned long)-1};
  vark_progress progress = {advance, cancelled, &progress_count};
  CHECK(vark_archive_unpack(archive, 0, append, &out, &progress, &message) == VARK_OK);
  CHECK(same(&out, text, text_size));
  CHECK(progress_count.advances > 3);
  /* Member 1 is the directory, which must pass the test as well. */
  CHECK(vark_archive_test(archive, 1, NULL, &message) == VARK_OK);
  CHECK(vark_archive_test(archive, 9, NULL, &message) == VARK_INVALID_ARGUMENT);

  /* Cancelled part way. */
  counter stop = {0, 0, 3};
  vark_progress stopping = {NULL, cancelled, &stop};
  CHECK(vark_archive_test(archive, 0, &stopping, &message) == VARK_CANCELLED);

  /* To a descriptor, to a file, and extracted below a folder. */
  int fd = open("fd.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CHECK(vark_archive_unpack_fd(archive, 0, fd, NULL, &message) == VARK_OK);
  /* The descriptor is opened and closed here, by the caller, not left to the archive. */
  close(fd);
  struct stat info;
  CHECK(stat("fd.txt", &info) == 0 && (size_t)info.st_size == text_size);
  CHECK(vark_archive_unpack_file(archive, 0, "file.txt", NULL, &message) == VARK_OK);
  CHECK(stat("file.txt", &info) == 0 && (size_t)info.st_size == text_size);
  CHECK(mkdir("out", 0777) == 0);
  vark_extract_options options;
  vark_extract_options_init(&options);
  CHECK(options.use_paths == 1 && options.overwrite == 0);
  CHECK(vark_archive_extract(archive, 0, "out", &options, NULL, &message) == VARK_OK);
  /* The stored path DOC\TEXT.TXT becomes lower-case folders and file below "out", because
     use_paths is on. */
  CHECK(stat("out/doc/text.txt", &info) == 0 && (size_t)info.st_size == text_size);
  /* The previous call has just created the file, so a second extraction with NULL options must
     stop rather than overwrite it. */
  CHECK(vark_archive_extract(archive, 0, "out", NULL, NULL, &message) == VARK_EXISTS);
  vark_archive_close(archive);

  /* Streamed: to callbacks that can go back, and to ones that cannot (the
     count announced); both give the bytes of the archive in memory. */
  vark_pack_settings settings;
  vark_pack_settings_init(&settings);
  CHECK(settings.choice == VARK_CHOICE_BEST && settings.search_depth == 1024);
  for (int announce = 0; announce < 2; ++announce) {
    buffer streamed = {NULL, 0, (size_t)-1};
    vark_stream_options stream;
    vark_stream_options_init(&stream);
    /* Without a rewrite callback nothing already written can be changed, so the count is given up
       front. It matches the two members added below. */
    if (announce) stream.announced_count = 2;
    CHECK(vark_writer_new_callbacks(append, announce ? NULL : rewrite, &streamed, &settings, &stream, &writer,
                                    &message) == VARK_OK);
    CHECK(vark_writer_add_memory(writer, "doc\\text.txt", text, text_size, 0x20, 0x28CF0000u, NULL, &message) ==
          VARK_OK);
    CHECK(vark_writer_add_directory(writer, "DOC", 0x10, 0x28CF0000u, &message) == VARK_OK);
    CHECK(vark_writer_finish(writer, &message) == VARK_OK);
    vark_writer_free(writer);
    /* Compared only after the finish. The members, their order and their dates must stay the same
       as in the archive built in memory, or the bytes differ. */
    CHECK(same(&streamed, archive_bytes, archive_size));
    free(streamed.data);
  }

  /* A file added from disk into a streamed file, read back through a reader. */
  FILE* file = fopen("in.txt", "wb");
  fwrite(text, 1, text_size, file);
  fclose(file);
  CHECK(vark_writer_new_file("disk.zq", NULL, &writer, &message) == VARK_OK);
  CHECK(vark_writer_add_file(writer, "in.txt", "IN.TXT", NULL, &message) == VARK_OK);
  /* The failed add must leave the writer usable: the finish below still succeeds with the first
     file. */
  CHECK(vark_writer_add_file(writer, "missing.txt", "M.TXT", NULL, &message) == VARK_NOT_FOUND);
  /* The target name must not exist until the writer is finished. */
  CHECK(access("disk.zq", F_OK) != 0);
  CHECK(vark_writer_finish(writer, &message) == VARK_OK);
  vark_writer_free(writer);
  CHECK(vark_archive_open("disk.zq", &archive, &message) == VARK_OK);
  vark_archive_close(archive);
  buffer disk = {NULL, 0, (size_t)-1};
  file = fopen("disk.zq", "rb");
  unsigned char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) append(&disk, chunk, n);
  fclose(file);
  /* The reader works on disk's bytes through its address, so disk must stay alive until the
     archive is closed; it is freed at the very end. */
  vark_reader reader = {read_at, close_reader, disk.size, &disk};
  CHECK(vark_archive_open_reader(&reader, &archive, &message) == VARK_OK);
  /* append adds after what is already there, so the buffer is emptied before it is filled and
     compared again. */
  free(out.data);
  out.data = NULL;
  out.size = 0;
  CHECK(vark_archive_unpack(archive, 0, append, &out, NULL, &message) == VARK_OK);
  CHECK(same(&out, text, text_size));
  vark_archive_close(archive);
  /* Checked after the close: closing the archive must have called close_reader exactly once. */
  CHECK(reader_closed == 1);

  /* Raw streams, with the CRC both ways; stored data of another length. */
  buffer packed = {NULL, 0, (size_t)-1};
  uint32_t pack_crc = 0, unpack_crc = 0;
  CHECK(vark_pack_stream(VARK_METHOD_ASC, text, text_size, append, &packed, NULL, &pack_crc, NULL, &message) ==
        VARK_OK);
  free(out.data);
  out.data = NULL;
  out.size = 0;
  CHECK(vark_unpack_stream(VARK_METHOD_ASC, packed.data, packed.size, (uint32_t)text_size, append, &out,
                           &unpack_crc, NULL, &message) == VARK_OK);
  CHECK(same(&out, text, text_size) && pack_crc == unpack_crc);
  /* Five stored bytes cannot make up the ten announced, so the data counts as damaged. From here
     on the contents of out are no longer compared. */
  CHECK(vark_unpack_stream(VARK_METHOD_CPY, "12345", 5, 10, append, &out, NULL, NULL, &message) == VARK_DAMAGED);
  CHECK(vark_unpack_stream(0x2E, "12345", 5, 5, append, &out, NULL, NULL, &message) == VARK_INVALID_ARGUMENT);
  /* The text is far longer than 100 bytes, so append must return nonzero at some point, and that
     has to surface as a write error. */
  buffer small = {NULL, 0, 100};  /* a write callback that refuses */
  CHECK(vark_unpack_stream(VARK_METHOD_ASC, packed.data, packed.size, (uint32_t)text_size, append, &small, NULL,
                           NULL, &message) == VARK_WRITE_ERROR);

  /* Failures leave no handle. */
  archive = (vark_archive*)&message;
  CHECK(vark_archive_open("missing.zq", &archive, &message) == VARK_NOT_FOUND && archive == NULL);
  CHECK(strstr(message.text, "missing.zq") != NULL);
  /* Passing NULL for the message must be accepted too, even when the call fails. */
  CHECK(vark_archive_open_memory("PK\3\4", 4, &archive, NULL) == VARK_NOT_ARCHIVE && archive == NULL);
  /* Counting, closing and freeing must all tolerate a NULL handle. */
  CHECK(vark_archive_count(NULL) == 0);
  vark_archive_close(NULL);
  vark_writer_free(NULL);

  free(text);
  free(archive_bytes);
  free(out.data);
  free(packed.data);
  free(small.data);
  free(disk.data);
  if (failures != 0) return 1;
  printf("c interface ok\n");
  return 0;
}
