/* The C interface used from C: the header compiles as C99, a song converts
 * and every handle is freed (the sanitizer build checks for leaks).
 *   usage: sqrp_c_api_check SONG.SEQ */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sqrp/sqrp_c.h"

#if SQRP_VERSION_NUMBER < 20000
#error "the C interface is part of version 2"
#endif

static int failures = 0;
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

int main(int argc, char **argv) {
  static unsigned char song[1 << 20];
  size_t size, n = 0, i;
  FILE *f;
  sqrp_request *q;
  sqrp_conversion *c;
  if (argc != 2 || !(f = fopen(argv[1], "rb"))) return 2;
  size = fread(song, 1, sizeof song, f);
  fclose(f);

  CHECK(strcmp(sqrp_library_version(), SQRP_VERSION_STRING) == 0);
  CHECK(SQRP_LIBRARY_COMPATIBLE());
  q = sqrp_request_new();
  CHECK(q != NULL);
  CHECK(sqrp_request_set_song(q, song, size) == SQRP_OK);
  CHECK(sqrp_request_set_options(q, SQRP_SMF) == SQRP_OK);
  /* Without a table: the default one, said so first. */
  c = sqrp_convert_song(q);
  CHECK(sqrp_conversion_status(c) == 0);
  CHECK(sqrp_conversion_rcp(c, &n) != NULL && n > 1414);
  CHECK(sqrp_conversion_midi(c, &n) != NULL && n > 14);
  CHECK(strcmp(sqrp_message_id(c, 0), "rhythm_table_bundled") == 0);
  for (i = 0; i < sqrp_conversion_message_count(c); ++i) CHECK(sqrp_message_text(c, i, SQRP_JAPANESE) != NULL);
  CHECK(sqrp_song_known(c) == 1);
  CHECK(sqrp_song_track_count(c) == 18);
  /* The RCP song it made plays into the same MIDI file. */
  {
    static unsigned char rcp[1 << 20];
    size_t rcp_size = 0, midi_size = 0, again_size = 0;
    const unsigned char *midi = sqrp_conversion_midi(c, &midi_size);
    const unsigned char *made = sqrp_conversion_rcp(c, &rcp_size);
    const unsigned char *again;
    sqrp_conversion *played;
    sqrp_rcp_family_info *info;
    CHECK(rcp_size <= sizeof rcp);
    memcpy(rcp, made, rcp_size);
    CHECK(sqrp_rcp_family_kind(rcp, rcp_size) == SQRP_FAMILY_RCP);
    CHECK(sqrp_rcp_family_kind(song, size) == SQRP_FAMILY_UNKNOWN);
    info = sqrp_rcp_family_info_new(rcp, rcp_size);
    CHECK(sqrp_rcp_family_info_is_song(info) == 1);
    CHECK(sqrp_control_file_count(info) == 0);
    sqrp_rcp_family_info_free(info);
    CHECK(sqrp_request_set_song(q, rcp, rcp_size) == SQRP_OK);
    CHECK(sqrp_request_set_control_file(q, SQRP_CONTROL_GSD, "x", 1) == SQRP_OK);
    CHECK(sqrp_request_set_control_files_on(q, 0) == SQRP_OK);
    played = sqrp_rcp_to_midi(q);
    CHECK(sqrp_conversion_status(played) == 0);
    CHECK(sqrp_conversion_family_kind(played) == SQRP_FAMILY_RCP);
    again = sqrp_conversion_midi(played, &again_size);
    CHECK(again_size == midi_size && again && memcmp(again, midi, midi_size) == 0);
    sqrp_conversion_free(played);
    CHECK(sqrp_request_set_song(q, song, size) == SQRP_OK);
  }
  sqrp_conversion_free(c);
  /* A request converts again after a change, each result freed. */
  CHECK(sqrp_request_set_rhythm_table(q, "", 0) == SQRP_OK);
  CHECK(sqrp_request_set_rhythm_table(q, "Kick\t3 36\n", 10) == SQRP_OK);
  CHECK(sqrp_request_set_program_table(q, 1, "1\n", 2) == SQRP_OK);
  c = sqrp_convert_song(q);
  CHECK(sqrp_conversion_status(c) == 1);
  CHECK(strcmp(sqrp_message_id(c, sqrp_conversion_message_count(c) - 1), "program_table_short") == 0);
  sqrp_conversion_free(c);
  sqrp_request_free(q);
  /* A song's bytes are no disk image: a handle that says why, with no entries. */
  {
    size_t got = 1;
    sqrp_image *img = sqrp_image_open(song, size, "SONG.SEQ");
    CHECK(img != NULL);
    CHECK(sqrp_image_error(img) != NULL && sqrp_image_error(img)[0] != '\0');
    CHECK(sqrp_image_entry_count(img) == 0);
    CHECK(sqrp_image_entry_path(img, 0) == NULL);
    CHECK(sqrp_image_read(img, 0, &got) == NULL && got == 0);
    CHECK(sqrp_image_read_error(img) != NULL);
    /* The same reasons as the program's messages, from C: a song is no image. */
    CHECK(sqrp_image_error_id(img) != NULL && strcmp(sqrp_image_error_id(img), sqrp_image_read_error_id(img)) == 0);
    CHECK(strstr(sqrp_image_error_text(img, SQRP_ENGLISH), "<SONG.SEQ>") != NULL);
    CHECK(strstr(sqrp_image_error_text(img, SQRP_JAPANESE), "ディスクイメージ<SONG.SEQ>") != NULL);
    sqrp_image_free(img);
  }
  if (failures) return 1;
  printf("the C interface from C: all checks passed\n");
  return 0;
}
