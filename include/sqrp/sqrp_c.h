/* sqrp: the C interface. One 芸達者 song (.SEQ) converted in memory to an
 * RCM 2.x song (.RCP) and, when asked, a Standard MIDI File; or one song of
 * the RCP family (.RCP, .R36, .G36) played into a Standard MIDI File.
 *
 * The same core as the C++ interface (sqrp/sqrp.h) behind opaque handles:
 * a request (the song, its tables and options) is converted into a
 * conversion (status, bytes, messages, the song as data), which the caller
 * frees. No global state: requests and conversions on different threads
 * need no locks; one handle is used by one thread at a time.
 *
 *   sqrp_request *q = sqrp_request_new();      NULL: no memory, or a library
 *                                              of another major version
 *   sqrp_request_set_song(q, bytes, size);
 *   sqrp_conversion *c = sqrp_convert_song(q);
 *   if (sqrp_conversion_status(c) == 0) { ... sqrp_conversion_rcp(c, &n) ... }
 *   sqrp_conversion_free(c);
 *   sqrp_request_free(q);
 *
 * Every function accepts a NULL handle and an index out of range: getters
 * then give 0, -1 or NULL as each says, and set their size to 0. Texts are
 * UTF-8 and end with a zero byte; byte getters give a size. Whatever a
 * conversion returns lives until sqrp_conversion_free.
 */
#ifndef SQRP_SQRP_C_H
#define SQRP_SQRP_C_H

#include <stddef.h>

#include "sqrp/sqrp_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library's own version, as SQRP_VERSION_STRING and SQRP_VERSION_NUMBER
 * are the headers'. */
const char *sqrp_library_version(void);
unsigned long sqrp_library_version_number(void);

/* 1 when a program built with headers of version MAJOR.MINOR may use this
 * library: the same major version and a minor one at least as high. Call it
 * through SQRP_LIBRARY_COMPATIBLE(), which passes the headers' version. */
int sqrp_library_compatible(unsigned major, unsigned minor);
#define SQRP_LIBRARY_COMPATIBLE() sqrp_library_compatible(SQRP_VERSION_MAJOR, SQRP_VERSION_MINOR)

/* The results of the setters. */
enum {
  SQRP_OK = 0,
  SQRP_EINVAL = 1, /* a NULL handle, NULL bytes with a size, a track outside 1-8 */
  SQRP_ENOMEM = 2  /* no memory for a copy */
};

/* Options of the DOS command line, or-ed together. */
enum {
  SQRP_SKIP_FB01 = 1u << 0,         /* -b: FB-01 parameter changes are not converted */
  SQRP_SKIP_MT32 = 1u << 1,         /* -m: MT-32 parameter changes are not converted */
  SQRP_SKIP_TX = 1u << 2,           /* -t: TX parameter changes are not converted */
  SQRP_MIDIFILE_TEMPO = 1u << 3,    /* -c: the tempo as a MIDI file converter wants it */
  SQRP_NO_USER_EXCLUSIVE = 1u << 4, /* -x: no user exclusives (RCM 2.1 and older) */
  SQRP_QUIET = 1u << 5,             /* -d: no progress messages */
  SQRP_SMF = 1u << 6                /* --smf: also make the MIDI file */
};

typedef struct sqrp_request sqrp_request;
typedef struct sqrp_conversion sqrp_conversion;

/* A request holding nothing yet: no song, the default rhythm table, no
 * program tables, no options. NULL when there is no memory, or when the
 * library's version does not serve headers of version MAJOR.MINOR (see
 * sqrp_library_compatible); call it as sqrp_request_new(). */
sqrp_request *sqrp_request_new_for(unsigned major, unsigned minor);
#define sqrp_request_new() sqrp_request_new_for(SQRP_VERSION_MAJOR, SQRP_VERSION_MINOR)
void sqrp_request_free(sqrp_request *request);

/* The whole .SEQ file. Its bytes are not copied: they must stay in place
 * until the conversion of this request has returned. */
int sqrp_request_set_song(sqrp_request *request, const void *bytes, size_t size);
/* How messages name the song (default "SONG.SEQ"); copied. */
int sqrp_request_set_song_name(sqrp_request *request, const char *name);
/* The rhythm definition table as its file holds it; copied. NULL (size 0)
 * goes back to the library's default table, which a notice then names. An
 * empty table is refused by the conversion ("rhythm_table_empty"). */
int sqrp_request_set_rhythm_table(sqrp_request *request, const void *bytes, size_t size);
/* The program-number table of melody track 1-8, as its file holds it;
 * copied. NULL (size 0): the track's program numbers stay as they are. */
int sqrp_request_set_program_table(sqrp_request *request, int track, const void *bytes, size_t size);
/* SQRP_SKIP_FB01 | ... ; replaces the earlier options. */
int sqrp_request_set_options(sqrp_request *request, unsigned options);

/* Converts the request's song. NULL only when there is no request or no
 * memory for the conversion's handle and what it holds; any other failure
 * is a conversion of status 1 whose messages give the reason. */
sqrp_conversion *sqrp_convert_song(const sqrp_request *request);
void sqrp_conversion_free(sqrp_conversion *conversion);

/* 0: the song converted (the RCP bytes are complete, the MIDI file too when
 * asked for); 1: it did not (the RCP bytes are what had been written when
 * it stopped; no MIDI file). -1 for NULL. */
int sqrp_conversion_status(const sqrp_conversion *conversion);
const unsigned char *sqrp_conversion_rcp(const sqrp_conversion *conversion, size_t *size);
const unsigned char *sqrp_conversion_midi(const sqrp_conversion *conversion, size_t *size);
/* The data warnings, key waits included. */
int sqrp_conversion_warnings(const sqrp_conversion *conversion);

/* The messages in the order the conversion made them. */
enum { SQRP_PROGRESS = 0, SQRP_NOTICE = 1, SQRP_WARNING = 2, SQRP_ERROR = 3, SQRP_KEY_WAIT = 4 };
enum { SQRP_JAPANESE = 0, SQRP_ENGLISH = 1 };
size_t sqrp_conversion_message_count(const sqrp_conversion *conversion);
/* SQRP_PROGRESS ...; -1 out of range. */
int sqrp_message_kind(const sqrp_conversion *conversion, size_t index);
/* A stable name such as "uninterpretable"; "" for a key wait. */
const char *sqrp_message_id(const sqrp_conversion *conversion, size_t index);
/* The message as the console shows it (colour escapes included). */
const char *sqrp_message_text(const sqrp_conversion *conversion, size_t index, int language);
/* The track (1-18) and the melody track's measure (from 1), 0 where none applies. */
int sqrp_message_track(const sqrp_conversion *conversion, size_t index);
int sqrp_message_measure(const sqrp_conversion *conversion, size_t index);

/* The song as data: 1 when its header was read (the fields below hold it),
 * else 0 and the fields are empty. */
int sqrp_song_known(const sqrp_conversion *conversion);
/* The title in UTF-8, and as the song stores it (Shift-JIS, up to its
 * first zero byte). */
const char *sqrp_song_title(const sqrp_conversion *conversion);
const unsigned char *sqrp_song_title_bytes(const sqrp_conversion *conversion, size_t *size);
/* The nine comment lines the converter shows, likewise. */
size_t sqrp_song_comment_line_count(const sqrp_conversion *conversion);
const char *sqrp_song_comment_line(const sqrp_conversion *conversion, size_t index);
const unsigned char *sqrp_song_comment_line_bytes(const sqrp_conversion *conversion, size_t index, size_t *size);
/* As written to the RCP header: ticks per quarter note, tempo (1-255),
 * beat, key code. */
int sqrp_song_timebase(const sqrp_conversion *conversion);
int sqrp_song_tempo(const sqrp_conversion *conversion);
int sqrp_song_beat_numerator(const sqrp_conversion *conversion);
int sqrp_song_beat_denominator(const sqrp_conversion *conversion);
int sqrp_song_key(const sqrp_conversion *conversion);
/* Each track block written, in order: its number (1-18), channel (0-15
 * port A, 16-31 port B, -1 muted), its 4-byte events (the end mark
 * included) and the data warnings placed on it. Out of range: 0, -1, 0, 0. */
size_t sqrp_song_track_count(const sqrp_conversion *conversion);
int sqrp_track_number(const sqrp_conversion *conversion, size_t index);
int sqrp_track_channel(const sqrp_conversion *conversion, size_t index);
size_t sqrp_track_events(const sqrp_conversion *conversion, size_t index);
int sqrp_track_warnings(const sqrp_conversion *conversion, size_t index);

/* ==== RCP-family songs to MIDI ==========================================
 * A song of the RCP family (an RCM 2.x .RCP of 18 tracks, its 36-track
 * form .R36, or an RCM 3.x .G36), told by its first bytes whatever its
 * name, played into a Standard MIDI File alone (no RCP bytes). The caller
 * finds the control files the song names (in the song's own folder: the
 * exact name, then one that differs only in ASCII case) and hands over
 * their bytes, as the command line does.
 *
 *   sqrp_request *q = sqrp_request_new();
 *   sqrp_request_set_song(q, bytes, size);
 *   sqrp_request_set_control_file(q, SQRP_CONTROL_CM6, cm6, cm6_size);
 *   sqrp_conversion *c = sqrp_rcp_to_midi(q);
 *   if (sqrp_conversion_status(c) == 0) { ... sqrp_conversion_midi(c, &n) ... }
 */

/* What bytes are. */
enum {
  SQRP_FAMILY_UNKNOWN = 0,          /* not of the family */
  SQRP_FAMILY_RCP = 1,              /* RCM 2.x, 18 tracks */
  SQRP_FAMILY_R36 = 2,              /* RCM 2.x, 36 tracks */
  SQRP_FAMILY_G36 = 3,              /* RCM 3.x */
  SQRP_FAMILY_CM6_CONTROL_FILE = 4, /* an MT-32 / CM-64 setup: not a song */
  SQRP_FAMILY_GSD_CONTROL_FILE = 5  /* a GS setup: not a song */
};
/* The header fields that name a control file. */
enum { SQRP_CONTROL_CM6 = 0, SQRP_CONTROL_GSD = 1, SQRP_CONTROL_GSD_PORT_B = 2 };

/* SQRP_FAMILY_UNKNOWN ... for the first bytes of a file (64 are enough;
 * fewer may give SQRP_FAMILY_UNKNOWN). */
int sqrp_rcp_family_kind(const void *bytes, size_t size);

/* The kind of a file and the control files a song names, read once. NULL
 * only for NULL bytes with a size or no memory. */
typedef struct sqrp_rcp_family_info sqrp_rcp_family_info;
sqrp_rcp_family_info *sqrp_rcp_family_info_new(const void *bytes, size_t size);
void sqrp_rcp_family_info_free(sqrp_rcp_family_info *info);
/* SQRP_FAMILY_...; -1 for NULL. */
int sqrp_rcp_family_info_kind(const sqrp_rcp_family_info *info);
/* 1 for an RCP, R36 or G36 with its whole song header, else 0. */
int sqrp_rcp_family_info_is_song(const sqrp_rcp_family_info *info);
/* The non-empty control-file names, in slot order: the slot
 * (SQRP_CONTROL_...; -1 out of range), the name as the song holds it
 * (Shift-JIS bytes, no folder part; look for these bytes), and the same
 * name decoded to UTF-8 (a name with bytes of 0x80 or more: look for this
 * one first). */
size_t sqrp_control_file_count(const sqrp_rcp_family_info *info);
int sqrp_control_file_slot(const sqrp_rcp_family_info *info, size_t index);
const unsigned char *sqrp_control_file_name_bytes(const sqrp_rcp_family_info *info, size_t index, size_t *size);
const char *sqrp_control_file_name(const sqrp_rcp_family_info *info, size_t index);

/* The bytes of the control file found for a slot; copied. NULL (size 0)
 * forgets the slot's file. A file the song names but the request lacks is
 * a warning naming it. SQRP_EINVAL for a slot outside SQRP_CONTROL_... */
int sqrp_request_set_control_file(sqrp_request *request, int slot, const void *bytes, size_t size);
/* 0 (--no-control-files): no lead-in, and each name the song gives is a
 * warning; 1 (the default): the control files given are sent. */
int sqrp_request_set_control_files_on(sqrp_request *request, int on);

/* Plays the request's song (and its name, "SONG.RCP" unless set) into a
 * MIDI file; the tables and options of SEQ songs play no part. The result
 * is read with the getters above: status (0: the MIDI file is complete; 1:
 * none was made: not a song of the family, a control file, or no memory),
 * the MIDI bytes, warnings and messages; no RCP bytes, and the song is not
 * "known" (sqrp_song_known gives 0). NULL as for sqrp_convert_song. */
sqrp_conversion *sqrp_rcp_to_midi(const sqrp_request *request);
/* SQRP_FAMILY_... of the song a conversion played; SQRP_FAMILY_UNKNOWN for
 * a SEQ song's conversion, -1 for NULL. */
int sqrp_conversion_family_kind(const sqrp_conversion *conversion);

/* ==== Disk images =======================================================
 * The files of a PC-98 disk image (raw floppies told by content and size,
 * D88, FDI, NFD, DIM, HDI and NHD hard disks), listed and read from its
 * bytes, as the command line's --batch reads them. A name that could leave
 * a folder or hide what it is (".", "..", a separator, a control character)
 * is never an entry, only a problem. Headers that have these functions
 * define SQRP_C_DISK_IMAGES.
 *
 *   sqrp_image *img = sqrp_image_open(bytes, size, "DISK.D88");
 *   if (sqrp_image_error(img)) { ... why it could not be read ... }
 *   for (i = 0; i < sqrp_image_entry_count(img); ++i)
 *     if (sqrp_image_entry_is_song(img, i)) {
 *       const unsigned char *song = sqrp_image_read(img, i, &n);
 *       if (song) { ... sqrp_request_set_song(q, song, n) ... }
 *     }
 *   sqrp_image_free(img);
 */
#define SQRP_C_DISK_IMAGES 1

typedef struct sqrp_image sqrp_image;

/* The image whose bytes these are, its kind told by its content, else by
 * the extension of NAME (NULL or "" for none). The bytes are not copied:
 * they must stay in place until sqrp_image_free. An image that cannot be
 * read is still a handle, with no entries and its reason in
 * sqrp_image_error. NULL only for NULL bytes with a size or no memory. */
sqrp_image *sqrp_image_open(const unsigned char *bytes, size_t size, const char *name);
void sqrp_image_free(sqrp_image *image);
/* Why the image could not be read (UTF-8); NULL when it was, and for NULL. */
const char *sqrp_image_error(const sqrp_image *image);

/* Every folder and file, each folder before what it holds. */
size_t sqrp_image_entry_count(const sqrp_image *image);
/* The path, '/' between folders: in UTF-8 (long names, else the 8.3 names
 * decoded), and as stored (the 8.3 names in Shift-JIS). NULL (size 0) out
 * of range. */
const char *sqrp_image_entry_path(const sqrp_image *image, size_t index);
const unsigned char *sqrp_image_entry_path_bytes(const sqrp_image *image, size_t index, size_t *size);
/* The file's size in bytes; 0 for a folder and out of range. */
unsigned long long sqrp_image_entry_size(const sqrp_image *image, size_t index);
/* 1 or 0; -1 out of range. A song is a name ending in .SEQ, the RCP family
 * .RCP, .R36 or .G36 (any case). */
int sqrp_image_entry_is_folder(const sqrp_image *image, size_t index);
int sqrp_image_entry_is_song(const sqrp_image *image, size_t index);
int sqrp_image_entry_is_rcp_family(const sqrp_image *image, size_t index);
/* Why the entry's bytes cannot be read (UTF-8); NULL when they can, and
 * out of range. */
const char *sqrp_image_entry_damage(const sqrp_image *image, size_t index);

/* What is damaged in the image (a folder whose chain loops, a name
 * refused), each as a UTF-8 text. */
size_t sqrp_image_problem_count(const sqrp_image *image);
const char *sqrp_image_problem(const sqrp_image *image, size_t index);

/* The bytes of file INDEX, kept by the image handle until sqrp_image_free
 * (a second read of the same entry gives the same bytes). Not NULL when
 * they were read, an empty file included (size 0); NULL (size 0) for a
 * folder, an index out of range, a damaged file or no memory, and then
 * sqrp_image_read_error says why. */
const unsigned char *sqrp_image_read(sqrp_image *image, size_t index, size_t *size);
/* Why the last sqrp_image_read gave NULL (UTF-8); NULL after one that
 * worked, before any, and for NULL. */
const char *sqrp_image_read_error(const sqrp_image *image);

/* Each reason above also as the command line's message says it: its
 * stable id (such as "image_file_damaged" or "image_unknown_kind") and its
 * text in SQRP_JAPANESE or SQRP_ENGLISH (UTF-8, ending in a line break,
 * the image named as sqrp_image_open was given it). NULL wherever the
 * English getter above gives NULL, and for a language that is neither.
 * Headers that have these functions define SQRP_C_IMAGE_REASON_TEXTS. */
#define SQRP_C_IMAGE_REASON_TEXTS 1
const char *sqrp_image_error_id(const sqrp_image *image);
const char *sqrp_image_error_text(const sqrp_image *image, int language);
const char *sqrp_image_entry_damage_id(const sqrp_image *image, size_t index);
const char *sqrp_image_entry_damage_text(const sqrp_image *image, size_t index, int language);
const char *sqrp_image_problem_id(const sqrp_image *image, size_t index);
const char *sqrp_image_problem_text(const sqrp_image *image, size_t index, int language);
const char *sqrp_image_read_error_id(const sqrp_image *image);
const char *sqrp_image_read_error_text(const sqrp_image *image, int language);

#ifdef __cplusplus
}
#endif

#endif
