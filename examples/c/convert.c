/* Converts SONG.SEQ with RHYTHM.TBL into SONG.RCP and SONG.MID in the
 * current folder, through the C interface.
 *   cc convert.c $(pkg-config --cflags --libs sqrp) -o convert
 *   ./convert SONG.SEQ RHYTHM.TBL */
#include <sqrp/sqrp_c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns a malloc'd buffer that the caller frees, with its length in *size, or NULL if the file
   cannot be opened. An empty file gives a non-NULL buffer and size 0, so NULL is not a test for
   emptiness. */
static unsigned char *read_all(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *bytes = NULL;
  size_t n = 0, room = 0, got;
  if (!f) return NULL;
  do {
    if (n == room) {
      /* Doubles the buffer when it is full: 65536, 131072, 262144 and so on. */
      unsigned char *more = realloc(bytes, room = room ? 2 * room : 65536);
      if (!more) break;
      bytes = more;
    }
    got = fread(bytes + n, 1, room - n, f);
    n += got;
  } while (got > 0);
  fclose(f);
  *size = n;
  return bytes;
}

static int write_all(const char *path, const unsigned char *bytes, size_t size) {
  FILE *f = fopen(path, "wb");
  int ok = f && fwrite(bytes, 1, size, f) == size;
  /* Buffered bytes may reach the disk only at fclose, so a full disk can first show up here. */
  if (f && fclose(f) != 0) ok = 0;
  return ok;
}

/* "dir/SONG.SEQ" -> "SONG" + extension, in the current folder. */
static void output_name(const char *song, const char *extension, char *out, size_t room) {
  const char *base = strrchr(song, '/');
  const char *dot;
  size_t n;
  base = base ? base + 1 : song;
  /* Searched after the last slash, so a dot in a folder name is not taken for the extension:
     "a.b/SONG" keeps all 4 characters of "SONG". */
  dot = strrchr(base, '.');
  n = dot ? (size_t)(dot - base) : strlen(base);
  snprintf(out, room, "%.*s%s", (int)n, base, extension);
}

int main(int argc, char **argv) {
  size_t song_size = 0, table_size = 0, n = 0, i;
  unsigned char *song, *table;
  sqrp_request *request;
  sqrp_conversion *c;
  char name[4096];
  int status;
  if (argc != 3) {
    fprintf(stderr, "usage: %s SONG.SEQ RHYTHM.TBL\n", argv[0]);
    return 2;
  }
  if (!SQRP_LIBRARY_COMPATIBLE()) {
    fprintf(stderr, "libsqrp %s cannot serve headers %s\n", sqrp_library_version(), SQRP_VERSION_STRING);
    return 1;
  }
  song = read_all(argv[1], &song_size);
  table = read_all(argv[2], &table_size);
  if (!song || !table) {
    fprintf(stderr, "cannot read %s\n", song ? argv[2] : argv[1]);
    return 1;
  }
  request = sqrp_request_new();
  if (!request) return 1;
  sqrp_request_set_song(request, song, song_size);
  sqrp_request_set_song_name(request, argv[1]);
  sqrp_request_set_rhythm_table(request, table, table_size);
  sqrp_request_set_options(request, SQRP_SMF | SQRP_QUIET);
  c = sqrp_convert_song(request);
  status = sqrp_conversion_status(c);
  /* Runs before the status is checked, so a failed conversion still prints its errors. */
  for (i = 0; i < sqrp_conversion_message_count(c); ++i)
    if (sqrp_message_kind(c, i) == SQRP_WARNING || sqrp_message_kind(c, i) == SQRP_ERROR)
      fputs(sqrp_message_text(c, i, SQRP_ENGLISH), stderr);
  if (status == 0) {
    const unsigned char *rcp = sqrp_conversion_rcp(c, &n);
    output_name(argv[1], ".RCP", name, sizeof name);
    /* A failed write is remembered but does not stop the MIDI file from being tried. The size in n
       must be used before the next call overwrites it. */
    if (!write_all(name, rcp, n)) status = 1;
    const unsigned char *midi = sqrp_conversion_midi(c, &n);
    output_name(argv[1], ".MID", name, sizeof name);
    if (!write_all(name, midi, n)) status = 1;
    printf("%s: \"%s\", %d warnings\n", argv[1], sqrp_song_title(c), sqrp_conversion_warnings(c));
  }
  sqrp_conversion_free(c);
  sqrp_request_free(request);
  /* The input buffers outlive the request that was given them. */
  free(song);
  free(table);
  return status == 0 ? 0 : 1;
}
