// Every text the program shows, in UTF-8, once per language, for the core
// and the command line alike. The console
// encodes the Japanese texts as Shift-JIS (code page 932) or UTF-8 for its
// streams; English is written in UTF-8 whatever the console uses.
#pragma once
#include <string_view>

#ifndef SQRP_VERSION
// Must be a quoted string literal, also when the build defines it, because kBanner and kVersion
// join it to their neighbouring literals at compile time. There it becomes part of the format
// itself, so a per cent sign in it would be read as a conversion.
#define SQRP_VERSION "2.0.0"
#endif

namespace sqrp {

// One message: the same printf-like format in both languages, with the same
// conversions in the same order.
struct Message {
  // A view of a string literal in every message of this header, so it stays valid for the whole
  // run and a NUL follows its last byte. A view of a temporary string would break both.
  std::string_view ja;
  // One argument list serves both languages, so a translation must keep the argument order even
  // where another would read better. In kRhythmNoteTooHigh the line comes first and the note
  // second; swapping them in one language would show the note as the line number.
  std::string_view en;
  // Not unique and not always spelled like the constant: every row of kUsage has "usage", and
  // kControlFileNotControl has "rcp_control_file_wrong_kind". Changing one breaks programs that
  // look for it, even when the texts stay the same.
  std::string_view id;  // a stable name for programs that read messages
};

}  // namespace sqrp

namespace sqrp::msg {

// ESC[46m turns the background cyan and ESC[m puts the colours back. The reset stands before the
// newline so that the colour does not run on into the next line.
inline constexpr Message kBanner{
    "\x1b[46mＳＱＲＰ　芸達者→RCM Ver2.3ファイルコンバーター " SQRP_VERSION "\x1b[m\n",
    "\x1b[46mSQRP  Gei-Tassha -> RCM Ver2.3 file converter " SQRP_VERSION "\x1b[m\n", "banner"};

// Each row is one printed line in both languages, with its own newline, so the two columns must
// break at the same places: the -p1_6 example takes two rows in Japanese and therefore two in
// English. No row takes an argument. kAllMessages does not list these rows, so a check that walks
// only that table does not reach them.
inline constexpr Message kUsage[] = {
    {"   usage : SQRP 芸達者ﾌｧｲﾙ{.SEQ} ｛RCMﾌｧｲﾙ{.RCP}｝{ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ}\n",
     "   usage : SQRP song{.SEQ} [RCM-file{.RCP}] {options}\n", "usage"},
    {"                                                          拡張子は省略可能\n",
     "                                              the extensions may be left out\n", "usage"},
    {"   ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ:\n", "   options:\n", "usage"},
    {"     -f ﾘｽﾞﾑ定義ファイル名   ﾘｽﾞﾑ定義ﾌｧｲﾙは省略するとRHYTHM.TBLです。\n",
     "     -f rhythm-table   the rhythm definition file; RHYTHM.TBL when left out.\n", "usage"},
    {"     -b FB01のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n", "     -b do not convert FB01 parameter changes.\n", "usage"},
    {"     -m MT32のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n", "     -m do not convert MT32 parameter changes.\n", "usage"},
    {"     -t TXのﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n", "     -t do not convert TX parameter changes.\n", "usage"},
    {"     -c ﾀｲﾑﾍﾞｰｽが48以外の曲を更にCVS等でMIDIFILEに変換する場合に指定。\n",
     "     -c for a song of timebase other than 48 going on to a MIDI file (CVS etc.).\n", "usage"},
    {"     -o RCMファイルの出力先を指定します。\n", "     -oDIR writes the RCM file into DIR.\n", "usage"},
    {"     -x ユーザーイクスクルーシブを使用しない。(ver2.1以前用)\n",
     "     -x use no user exclusives (for ver2.1 and older).\n", "usage"},
    {"     -d メッセージを表示しない。\n", "     -d show no messages.\n", "usage"},
    {"     -p(n1{_n2})=path　ﾌﾟﾛｸﾞﾗﾑ･ﾅﾝﾊﾞｰを別の音源用に変更する。\n",
     "     -p(n1{_n2})=path  change program numbers for another sound module.\n", "usage"},
    {"          例）\n", "          e.g.\n", "usage"},
    {"           -p1=u220.tbl     .............ﾄﾗｯｸ１をU220.TBLによって変換する。\n",
     "           -p1=u220.tbl     .............converts track 1 with U220.TBL.\n", "usage"},
    {"           -p1_6=m1.tbl -p7_8=k4.tbl ...ﾄﾗｯｸ1から6をM1.TBLで、ﾄﾗｯｸ7から8は\n",
     "           -p1_6=m1.tbl -p7_8=k4.tbl ...converts tracks 1 to 6 with M1.TBL\n", "usage"},
    {"           　　　　　　　　　　　　　　　K4.TBLによって変換する。\n",
     "                                        and tracks 7 to 8 with K4.TBL.\n", "usage"},
};
// Every line of the usage text fits 80 columns, tabs taken as 8.
inline constexpr Message kUsageDedication{"\n\n\t\t\tPC-98の曲を今も鳴らし続けるすべての人へ\n",
                                          "\n\n\t\t\tFor everyone who still plays the songs of the PC-98\n",
                                          "usage_dedication"};
// The whole block is one message, so its lines need not pair up between the languages as the rows
// of kUsage do: --no-control-files ends the --smf line in Japanese but shares a line with --list
// in English. It takes no arguments, so a per cent sign added here would have to be doubled.
inline constexpr Message kUsageModern{
    "   --batch 名前...  ﾌｫﾙﾀﾞ内の曲をすべて変換 (--jobs=N, --dry-run,\n"
    "                    --log=ﾌｧｲﾙ, --update)\n"
    "                    ﾘﾝｸ・FIFO・壊れた部分は変換せず、一覧に理由を表示\n"
    "   --smf MIDIﾌｧｲﾙも書く (RCP曲 .RCP .R36 .G36 はMIDIだけ; --no-control-files)\n"
    "   --list ｲﾒｰｼﾞ ﾃﾞｨｽｸｲﾒｰｼﾞの中を表示\n"
    "   ｲﾒｰｼﾞ::ﾊﾟｽ ﾃﾞｨｽｸｲﾒｰｼﾞの中の曲 (曲やﾌｫﾙﾀﾞの名前として)\n"
    "   --lang=en|ja  --help  --version\n",
    "   --batch NAME...  convert every song of folders (--jobs=N, --dry-run,\n"
    "                    --log=FILE, --update)\n"
    "                    links, FIFOs, damage: not converted; the summary says why\n"
    "   --smf also write a MIDI file (of an RCP song: .RCP .R36 .G36 alone;\n"
    "         --no-control-files)  --list IMAGE  show what a disk image holds\n"
    "   IMAGE::PATH  a song inside a disk image (wherever a song name goes)\n"
    "   --lang=en|ja  --help  --version\n", "usage_modern"};
// The disk image formats read, from the image reader's table, wrapped.
inline constexpr Message kUsageImages{"   読めるﾃﾞｨｽｸｲﾒｰｼﾞ:\n", "   disk images read:\n", "usage_images"};
// Shown after the heading kUsageImages. The indent takes six columns, which leaves 74 of the 80
// for the text put in, so the wrapping has to allow for it.
inline constexpr Message kUsageImagesMore{"      %s\n", "      %s\n", "usage_images_more"};
// Here the version is part of the format and no argument is taken, unlike kLogHeader, where every
// varying part is a %s.
inline constexpr Message kVersion{"sqrp " SQRP_VERSION "\n", "sqrp " SQRP_VERSION "\n", "version"};

// Driver.
inline constexpr Message kInputName{"芸達者ファイル名:%s\n", "Song file:%s\n", "input_name"};
// No space stands between the label and the name, in either language: "RCM file:SONG.RCP". The
// same holds for kInputName and kMidiName.
inline constexpr Message kOutputName{"ＲＣＭファイル名:%s\n", "RCM file:%s\n", "output_name"};
inline constexpr Message kMidiName{"ＭＩＤＩファイル名:%s\n", "MIDI file:%s\n", "midi_name"};
// The angle brackets show where the name begins and ends, so an empty name or one with a space at
// its end can still be seen. Most messages about files and folders below do the same.
inline constexpr Message kFileNotFound{"ファイル<%s>が見つかりません。\n", "File <%s> not found.\n", "file_not_found"};
// A refusal, not a warning: the output would replace the very song it is made from. kExistingSong
// is the case where the output's name belongs to a song file that is already there.
inline constexpr Message kSameFile{"ファイル<%s>は変換元のファイルと同じなので書き込めません。\n",
                                   "File <%s> is the song being converted, so it cannot be written.\n", "same_file"};
// The text rests on what the existing file holds, not on its name. In a batch's closing list the
// same reason appears in short form as kBatchReasonExistingSong.
inline constexpr Message kExistingSong{"ファイル<%s>は芸達者のデータなので上書きしません。\n",
                                       "File <%s> is a song file, so it is not overwritten.\n", "existing_song"};
inline constexpr Message kConversionStart{"変換開始\n", "Converting\n", "conversion_start"};
// Nine dots, then nine backspaces that bring the cursor back to the first dot without erasing any.
// Text shown next therefore overwrites the dots from the left. The two counts must stay equal, or
// the marks start in the wrong column.
inline constexpr Message kProgressDots{".........\b\b\b\b\b\b\b\b\b", ".........\b\b\b\b\b\b\b\b\b", "progress_dots"};
// Has to be one column wide to cover exactly one dot of kProgressDots, which is why the Japanese
// mark is the half-width form; a full-width one would cover two dots. After three marks the line
// shows three marks and six dots. It has no newline, so later text goes on along the same line.
inline constexpr Message kProgressMark{"｡", "#", "progress_mark"};
inline constexpr Message kPatternLoadFailed{"リズムパターンの読み込みに失敗しました。\n",
                                            "The rhythm patterns could not be read.\n", "pattern_load_failed"};
inline constexpr Message kFinished{"正常終了\n", "Done\n", "finished"};
inline constexpr Message kOutOfMemory{"メモリが足りません。\n", "Out of memory.\n", "out_of_memory"};
// Names neither the file nor the cause and calls itself a warning. kOutputNotWritten is the
// message that takes both a name and a cause.
inline constexpr Message kWriteFailed{"ファイルに書き込めません（警告）。\n", "The file cannot be written (warning).\n", "write_failed"};
inline constexpr Message kPathNotSet{"PATHが設定されていません。\n", "PATH is not set.\n", "path_not_set"};
// The argument is a detail put in brackets, shown alike in both languages, so it is not translated
// by this table.
inline constexpr Message kInternalError{"内部エラーのため変換できませんでした。(%s)\n",
                                        "The song could not be converted because of an internal error. (%s)\n", "internal_error"};
// What is wrong with a command line, shown above the usage text.
inline constexpr Message kUnknownOption{"%s というオプションはありません。\n", "There is no option %s.\n", "unknown_option"};
// One argument, the surplus word. kThirdNameLanguage is the variant with a suggestion and needs
// two, so the two messages cannot be swapped without changing the call.
inline constexpr Message kThirdName{"%s は3つ目の名前です。名前は曲と出力の2つまでです。\n",
                                    "'%s' is a third name; give at most a song and an output.\n", "third_name"};
// The word as typed, then the language to suggest. A stray "en" gives: 'en' is a third name; did
// you mean --lang=en?
inline constexpr Message kThirdNameLanguage{"%s は3つ目の名前です。--lang=%s のことですか？\n",
                                            "'%s' is a third name; did you mean --lang=%s?\n", "third_name_language"};
// For a value set apart by a space, as in "--lang en": the value has to be joined by an equals
// sign, so the separate word counts as a name. The arguments are that word and the language to
// suggest.
inline constexpr Message kLanguageApart{"--lang の後の %s は名前になります。--lang=%s のことですか？\n",
                                        "'%s' after --lang is a name; did you mean --lang=%s?\n", "language_apart"};
// The argument comes first and is the thing found wrong; the rest of the line gives the two
// accepted forms. A new language has to be added to both texts here and to the --lang line of
// kUsageModern.
inline constexpr Message kLanguageValue{"%s：言語は --lang=en か --lang=ja で指定して下さい。\n",
                                        "%s: the language is given as --lang=en or --lang=ja.\n", "language_value"};
// The limits 1 and 9999 are written into both texts, not passed as arguments, so they must be
// changed together with the check that enforces them.
inline constexpr Message kJobsValue{"%s：--jobs には1から9999までの数を指定して下さい。\n",
                                    "%s: --jobs takes a number from 1 to 9999.\n", "jobs_value"};
inline constexpr Message kNoSongName{"変換する曲の名前がありません。\n", "The name of the song to convert is missing.\n",
                                     "no_song_name"};
// Long options: a word that needs --batch, a misspelt one, and --log without its file.
inline constexpr Message kNeedsBatch{"%s は --batch と一緒に指定して下さい。\n", "%s works only with --batch.\n",
                                     "needs_batch"};
// The word as typed, then the nearest known option: "--bacth" with "--batch" gives a question
// instead of the bare refusal of kUnknownOption, which takes the typed word alone.
inline constexpr Message kUnknownOptionNear{"%s というオプションはありません。%s のことですか？\n",
                                            "There is no option %s; did you mean %s?\n", "unknown_option_near"};
// The argument is the word as typed; the accepted form after it is fixed text, and only its
// placeholder for the file name differs between the languages.
inline constexpr Message kLogValue{"%s：ログは --log=ファイル名 で指定して下さい。\n",
                                   "%s: the log is given as --log=FILE.\n", "log_value"};
// A song whose melody track runs past its last byte.
inline constexpr Message kSongEndsInTrack{"曲がトラック%dの途中で終わっています。（%dバイト目まで、全%dバイト）\n",
                                          "The song ends inside track %d, at byte %d of %d.\n", "song_ends_in_track"};
// Takes the same option word twice, so that the second use shows it completed: "-p1 names no
// table; write it as -p1=TABLE." Passing it only once would leave the second %s without an
// argument.
inline constexpr Message kProgramTableNameMissing{"%s にテーブル名がありません。%s=テーブル名 のように指定して下さい。\n",
                                                  "%s names no table; write it as %s=TABLE.\n", "program_table_name_missing"};
// Why a file could not be opened or made, by the host's error.
inline constexpr Message kFilePermissionDenied{"ファイル<%s>を開く権限がありません。\n",
                                               "File <%s> cannot be opened: permission denied.\n", "file_permission_denied"};
// This text, kFilePermissionDenied and kFileTooManyOpen each name one cause and take only the
// file's name. A cause without a text of its own needs kFileOpenFailed, which takes the cause as a
// second argument.
inline constexpr Message kFileIsFolder{"ファイル<%s>はフォルダです。\n", "File <%s> is a folder.\n", "file_is_folder"};
inline constexpr Message kFileTooManyOpen{"ファイル<%s>を開けません。開いているファイルが多すぎます。\n",
                                          "File <%s> cannot be opened: too many open files.\n", "file_too_many_open"};
// The second argument is the cause in words. The format adds the closing full stop in English and
// the brackets in Japanese, so the cause should bring no punctuation or newline of its own.
inline constexpr Message kFileOpenFailed{"ファイル<%s>を開けません。（%s）\n", "File <%s> cannot be opened: %s.\n",
                                         "file_open_failed"};
// Folders have their own set of texts beside those for files, built the same way: three fixed
// causes with one argument, and kFolderFailed with the cause as a second one.
inline constexpr Message kFolderNotFound{"フォルダ<%s>が見つかりません。\n", "Folder <%s> not found.\n", "folder_not_found"};
inline constexpr Message kFolderPermissionDenied{"フォルダ<%s>に書き込む権限がありません。\n",
                                                 "Folder <%s> cannot be written: permission denied.\n",
                                                 "folder_permission_denied"};
// The path exists but is something else, which sets it apart from kFolderNotFound. The text says
// neither file nor folder before the name, since the kind of thing found is not told.
inline constexpr Message kNotAFolder{"<%s>はフォルダではありません。\n", "<%s> is not a folder.\n", "not_a_folder"};
inline constexpr Message kFolderFailed{"フォルダ<%s>に書き込めません。（%s）\n", "Folder <%s> cannot be written: %s.\n",
                                       "folder_failed"};
// Speaks of a write that was tried and failed, whereas kFileOpenFailed speaks of opening. Both
// take the name and then the cause, so a mix-up would print without any sign of it.
inline constexpr Message kOutputNotWritten{"ファイル<%s>に書き込めませんでした。（%s）\n",
                                           "File <%s> could not be written: %s.\n", "output_not_written"};
// The size is a plain %d, as are the other decimal counts and offsets of this header. With printf
// that means an int, so a size_t or a 64-bit file size has to be converted before it is passed.
inline constexpr Message kSongTooShort{"ファイル<%s>は%dバイトしかないので、芸達者のデータには短すぎます。\n",
                                       "File <%s> is only %d bytes: too short for a Gei-Tassha song.\n", "song_too_short"};
// An RCP output named as MIDI files are.
inline constexpr Message kRcpNamedAsMidi{"警告！ファイル<%s>はMIDIファイルの名前ですが、RCMファイルを書きます。\n",
                                         "Warning! File <%s> is named as a MIDI file, but an RCM file is written to it.\n",
                                         "rcp_named_as_midi"};
// Refused because both outputs would go to one path, where the later write would replace the
// earlier. kRcpNamedAsMidi is the milder case: only the name is odd, and the RCM file is written
// all the same.
inline constexpr Message kRcpAndMidiSameName{"ファイル<%s>はRCMファイルとMIDIファイルの両方の名前になるので書き込めません。\n",
                                             "File <%s> would be both the RCM file and the MIDI file, so it is not written.\n",
                                             "rcp_and_midi_same_name"};

// MIDI files, one text per kind of warning of the MIDI writer, in its order.
inline constexpr Message kSmfNotMade{"ファイル<%s>のMIDIファイルを作れませんでした。\n",
                                     "No MIDI file could be made of <%s>.\n", "smf_not_made"};
// The row is chosen by the warning's number, so rows may not be reordered or inserted without the
// same change in the writer's list: index 1 is the zero timebase and index 2 the zero tempo. Every
// row takes track and tick, even those about the whole song, so that one call fits them all. The
// last row stands for the warnings cut off. kAllMessages does not list these rows.
inline constexpr Message kSmfWarnings[] = {
    {"警告！MIDIファイル：7ビットに収まらないデータのイベントを省きました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: an event whose data does not fit in 7 bits was left out. (track %d, tick %d)\n", "smf_velocity_or_data_byte_dropped"},
    {"警告！MIDIファイル：タイムベースが0なので48にしました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: the timebase is 0, so 48 is used. (track %d, tick %d)\n", "smf_timebase_zero"},
    {"警告！MIDIファイル：テンポが0なので120にしました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: the tempo is 0, so 120 is used. (track %d, tick %d)\n", "smf_tempo_zero"},
    {"警告！MIDIファイル：使えないテンポ変更を無視しました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a tempo change that cannot be used was ignored. (track %d, tick %d)\n", "smf_tempo_change_ignored"},
    {"警告！MIDIファイル：ベースアドレスのないローランドのパラメータを送りません。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a Roland parameter without a base address is not sent. (track %d, tick %d)\n", "smf_de_without_dd"},
    {"警告！MIDIファイル：対のないリピート記号を無視しました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a repeat mark without its pair was ignored. (track %d, tick %d)\n", "smf_unmatched_repeat"},
    {"警告！MIDIファイル：リピートが長すぎるのでトラックの残りを省きました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: the repeats are too long, so the rest of the track was left out. (track %d, tick %d)\n", "smf_repeat_limit"},
    {"警告！MIDIファイル：使えないチャンネル変更を無視しました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a channel change that cannot be used was ignored. (track %d, tick %d)\n", "smf_channel_change_ignored"},
    {"警告！MIDIファイル：音域外のノートを省きました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a note out of range was left out. (track %d, tick %d)\n", "smf_key_out_of_range"},
    {"警告！MIDIファイル：意味のないイベントを休符にしました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: an event with no meaning became a rest. (track %d, tick %d)\n", "smf_unknown_event"},
    {"警告！MIDIファイル：警告が多すぎるので以降を省きます。（トラック%d、%dティック）\n",
     "Warning! MIDI file: too many warnings; the rest are not shown. (track %d, tick %d)\n", "smf_warnings_truncated"},
};

// RCP-family songs (.RCP, .R36, .G36) to MIDI files. Each counted warning is
// one line for all events of one kind (and code): the count, then the track
// and file byte offset of the first.
inline constexpr Message kRcpNotASong{"ファイル<%s>は%sの制御ファイルで、曲ではありません。\n",
                                      "File <%s> is a %s control file, not a song.\n", "rcp_control_file_not_song"};
// The general refusal, with the name alone. kRcpNotASong is for a file recognised as a control
// file and also takes that file's kind.
inline constexpr Message kRcpUnreadable{"ファイル<%s>はRCP系の曲として読めません。\n",
                                        "File <%s> cannot be read as an RCP-family song.\n", "rcp_unreadable"};
// One per kind of issue, in the order of smf::FamilyIssue. Those whose
// first conversion is %s take the event code as text first.
inline constexpr Message kRcpIssues[] = {
    {"警告！MIDIファイル：コード%sのイベント%d個は意味がないので、ステップだけを残しました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %s has no meaning; %d such event(s) kept only their step time. (first: track %d, byte %d)\n", "rcp_undefined_code"},
    {"警告！MIDIファイル：コード%sのイベント%d個は意味がないので無視しました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %s has no meaning; %d such event(s) were ignored. (first: track %d, byte %d)\n", "rcp_timeless_code"},
    {"警告！MIDIファイル：コード%sのイベント%d個は7ビットに収まらない値があるので省きました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %s: %d event(s) with a value that does not fit in 7 bits were left out. (first: track %d, byte %d)\n", "rcp_data_byte_dropped"},
    {"警告！MIDIファイル：コード%sのイベント%d個はシーケンサへの命令で、MIDIでは送れないので省きました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %s: %d command(s) for the sequencer cannot go into MIDI and were left out. (first: track %d, byte %d)\n", "rcp_not_in_midi"},
    {"警告！MIDIファイル：前方・自分自身・トラック外を指す同一小節イベント%d個を飛ばしました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d same-measure event(s) pointing forward, at themselves or outside the track were skipped. (first: track %d, byte %d)\n", "rcp_same_measure_skipped"},
    {"警告！MIDIファイル：同一小節イベント%d個の小節番号が指す位置と合わないので、位置の方を使いました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d same-measure event(s) name a measure other than the one they point at; the offset was used. (first: track %d, byte %d)\n", "rcp_same_measure_number"},
    {"警告！MIDIファイル：コード%sのイベント%d個は64KiBより長いので省きました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %s: %d exclusive(s) or comment(s) longer than 64 KiB were left out. (first: track %d, byte %d)\n", "rcp_exclusive_too_long"},
    {"警告！MIDIファイル：コード%sのイベント%d個はデータのないイクスクルーシブなので送りません。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %s: %d exclusive(s) without data send nothing. (first: track %d, byte %d)\n", "rcp_exclusive_empty"},
    {"警告！MIDIファイル：ベースアドレス（DD）より前のローランドのパラメータ（DE）%d個を送りません。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d Roland parameter(s) (DE) before any base address (DD) were not sent. (first: track %d, byte %d)\n", "rcp_de_without_dd"},
    {"警告！MIDIファイル：デバイスID（D1）より前のヤマハのパラメータ（D2）があるので、10 4Cを使いました（%d個）。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: Yamaha parameters (D2) before any device ID (D1) use 10 4C (%d event(s)). (first: track %d, byte %d)\n", "rcp_d2_without_d1"},
    {"警告！MIDIファイル：使えないテンポ変更%d個を無視しました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d tempo change(s) of rate 0 or below 1 BPM were ignored. (first: track %d, byte %d)\n", "rcp_tempo_ignored"},
    {"警告！MIDIファイル：なめらかなテンポ変更%d個を、そのティックでの切り替えにしました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d gradual tempo change(s) were played as a jump at their tick. (first: track %d, byte %d)\n", "rcp_tempo_gradual"},
    {"警告！MIDIファイル：32を超えるチャンネル変更%d個を無視しました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d channel change(s) above 32 were ignored. (first: track %d, byte %d)\n", "rcp_channel_ignored"},
    {"警告！MIDIファイル：移調で0～127を外れたノート%d個を省きました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d note(s) transposed outside 0-127 were left out. (first: track %d, byte %d)\n", "rcp_key_out_of_range"},
    {"警告！MIDIファイル：対のないリピート記号%s %d個を無視しました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %s: %d repeat mark(s) without their pair were ignored. (first: track %d, byte %d)\n", "rcp_unmatched_repeat"},
    {"警告！MIDIファイル：リピートや同一小節で演奏が長すぎるトラック%d個の残りを省きました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d track(s) play too many events or ticks with their repeats; the rest was left out. (first: track %d, byte %d)\n", "rcp_track_cut"},
    {"警告！MIDIファイル：終了記号で終わらないトラック%d個を、最初の終了記号までとしました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d track block(s) do not end with their end mark; each ends at its first one. (first: track %d, byte %d)\n", "rcp_block_length_scanned"},
    {"警告！MIDIファイル：ファイルの終わりを越えるトラック%d個を、ファイルの終わりまでとしました。（最初はトラック%d、%dバイト目）\n",
     "Warning! MIDI file: %d track block(s) run past the end of the file and were cut there. (first: track %d, byte %d)\n", "rcp_block_length_clamped"},
    {"警告！MIDIファイル：長さがヘッダより短いトラックがあるので、以降のトラックを読みません（%d件）。（トラック%d、%dバイト目）\n",
     "Warning! MIDI file: a track block is shorter than its header, so no more tracks were read (%d). (track %d, byte %d)\n", "rcp_block_too_short"},
    {"警告！MIDIファイル：トラック数が18でも36でもありません（%d件）。見つかったトラックを読みました。（トラック%d、%dバイト目）\n",
     "Warning! MIDI file: the track count is neither 18 nor 36 (%d); the tracks found were read. (track %d, byte %d)\n", "rcp_track_count_odd"},
    {"警告！MIDIファイル：ファイルが指定のトラック数の前に終わっています（%d件）。（トラック%d、%dバイト目）\n",
     "Warning! MIDI file: the file ends before its stated number of tracks (%d). (track %d, byte %d)\n", "rcp_tracks_missing"},
    {"警告！MIDIファイル：タイムベースが使えない値なので48にしました（%d件）。（トラック%d、%dバイト目）\n",
     "Warning! MIDI file: the timebase is 0 or too large, so 48 is used (%d). (track %d, byte %d)\n", "rcp_timebase_fallback"},
    {"警告！MIDIファイル：テンポが0なので120にしました（%d件）。（トラック%d、%dバイト目）\n",
     "Warning! MIDI file: the tempo is 0, so 120 is used (%d). (track %d, byte %d)\n", "rcp_tempo_zero"},
};
// Control files: the field that names the file (CM6, GSD, GSD B), then the name the song gives.
inline constexpr Message kControlFileMissing{"警告！MIDIファイル：%sの制御ファイル<%s>がないので、なしで演奏します。\n",
                                             "Warning! MIDI file: the %s control file <%s> is not there; the song plays without it.\n",
                                             "rcp_control_file_missing"};
// The file was found but is of another kind, which tells it apart from kControlFileMissing. The
// arguments are the same two, so one call can serve either text.
inline constexpr Message kControlFileNotControl{
    "警告！MIDIファイル：%sの制御ファイル<%s>はその種類の制御ファイルではないので、なしで演奏します。\n",
    "Warning! MIDI file: the %s control file <%s> is not a control file of that kind; the song plays without it.\n",
    "rcp_control_file_wrong_kind"};
// Here the file is given up as a whole. kControlFileShortTail is the milder case, in which only
// the last few bytes are lacking and the text does not say that the song plays without the file.
inline constexpr Message kControlFileTooShort{"警告！MIDIファイル：%sの制御ファイル<%s>が短すぎるので、なしで演奏します。\n",
                                              "Warning! MIDI file: the %s control file <%s> is too short; the song plays without it.\n",
                                              "rcp_control_file_too_short"};
// MIDI data bytes reach only 127, so a value such as 128 cannot be sent. One such value costs the
// whole control file, whereas in a track the matching row of kRcpIssues drops just the events
// concerned.
inline constexpr Message kControlFileDataByte{
    "警告！MIDIファイル：%sの制御ファイル<%s>に7ビットに収まらない値があるので、なしで演奏します。\n",
    "Warning! MIDI file: the %s control file <%s> holds a value that does not fit in 7 bits; the song plays without it.\n",
    "rcp_control_file_data_byte"};
// Only reports the odd model name. Unlike the texts above it, this one does not say that the song
// plays without the file, so it should not be used where the file is dropped.
inline constexpr Message kControlFileOddModel{"警告！MIDIファイル：%sの制御ファイル<%s>の機種名がMT-32でもCM-64でもありません。\n",
                                              "Warning! MIDI file: the %s control file <%s> names a model other than MT-32 or CM-64.\n",
                                              "rcp_control_file_odd_model"};
inline constexpr Message kControlFileShortTail{"警告！MIDIファイル：%sの制御ファイル<%s>は最後の数バイトが欠けています。\n",
                                               "Warning! MIDI file: the %s control file <%s> lacks its last few bytes.\n",
                                               "rcp_control_file_short_tail"};
// Says that the song names a control file which an option keeps out, so that its absence from the
// MIDI file is not taken for an error. It takes the field and the name, as the other control file
// texts do.
inline constexpr Message kControlFileOff{"警告！MIDIファイル：制御ファイルを使わない指定なので、%sの制御ファイル<%s>を送りません。\n",
                                         "Warning! MIDI file: control files are off, so the %s control file <%s> is not sent.\n",
                                         "rcp_control_file_off"};
// Takes no arguments, because it concerns the control files together: when their lead-in is too
// long, the song plays without any of them, not just without the longest.
inline constexpr Message kControlLeadInTooLong{"警告！MIDIファイル：制御ファイルの前奏が長すぎるので、制御ファイルなしで演奏します。\n",
                                               "Warning! MIDI file: the control files' lead-in would be too long; the song plays without them.\n",
                                               "rcp_control_lead_in_too_long"};

// Batch runs.
inline constexpr Message kBatchNoNames{"--batch には変換する曲かフォルダの名前を指定して下さい。\n",
                                       "--batch needs the names of songs or folders to convert.\n", "batch_no_names"};
// Position, total, song, output: "[3/120] A.SEQ -> A.RCP". The Japanese arrow is a character of
// its own, which the console's encoding must be able to write.
inline constexpr Message kBatchSong{"[%d/%d] %s → %s\n", "[%d/%d] %s -> %s\n", "batch_song"};
// Used where there is no output to show, so it ends after the name. It takes three arguments
// against the four of kBatchSong.
inline constexpr Message kBatchMissingName{"[%d/%d] %s\n", "[%d/%d] %s\n", "batch_missing_name"};
// This and the other three result lines begin with two spaces, so that they stand beneath the
// numbered line of their song.
inline constexpr Message kBatchConverted{"  変換しました。\n", "  converted.\n", "batch_converted"};
inline constexpr Message kBatchConvertedWithWarnings{"  変換しました（警告 %d 件）。\n",
                                                     "  converted, with %d warnings.\n", "batch_converted_with_warnings"};
inline constexpr Message kBatchFailed{"  変換できませんでした。\n", "  not converted.\n", "batch_failed"};
inline constexpr Message kBatchSkipped{"  スキップしました。\n", "  skipped.\n", "batch_skipped"};
// Arises when two songs lead to the same output, as A/SONG.SEQ and B/SONG.SEQ do when both are
// written into one folder. The earlier song keeps the file. kBatchReasonClaimed is the short form
// for the closing list.
inline constexpr Message kBatchDuplicateOutput{"ファイル<%s>は前の曲の出力なので書き込みません。\n",
                                               "File <%s> is the output of an earlier song, so it is not written.\n", "batch_duplicate_output"};
// The carriage return goes back to the start of the line, so each update overwrites the one
// before. ESC[K then erases to the end of the line; without it a shorter text would leave the tail
// of a longer one standing. The rate is a %s, so it arrives already formatted: "12/100 songs  1
// failed  8.5 songs/s".
inline constexpr Message kBatchProgress{"\r%d/%d曲  失敗 %d  %s曲/秒\x1b[K", "\r%d/%d songs  %d failed  %s songs/s\x1b[K", "batch_progress"};
// kBatchProgress leaves the cursor on its own line without a newline. This empties that line, so
// that an ordinary message shown next does not run into the progress text.
inline constexpr Message kBatchClearLine{"\r\x1b[K", "\r\x1b[K", "batch_clear_line"};
// Four counts in the order converted, converted with warnings, failed, skipped, then the seconds
// as ready text. The counts share one type, so the compiler cannot notice two of them being
// swapped. Songs that were up to date have a line of their own, kBatchUpToDateCount.
inline constexpr Message kBatchSummary{"変換 %d曲、警告ありで変換 %d曲、失敗 %d曲、スキップ %d曲（%s秒）\n",
                                       "%d converted, %d converted with warnings, %d failed, %d skipped (%s s)\n", "batch_summary"};
// Five arguments: position, total, song, RCM file, MIDI file. Choosing this text for a song
// without a MIDI file would leave the last %s with no argument.
inline constexpr Message kBatchSongWithMidi{"[%d/%d] %s → %s + %s\n", "[%d/%d] %s -> %s + %s\n", "batch_song_with_midi"};
// The summary's list: each failed song with its error, then each skipped song with its reason.
inline constexpr Message kBatchListFailed{"  失敗：%s：%s\n", "  failed: %s: %s\n", "batch_list_failed"};
// The song, then the reason. This format supplies the newline, so the reason must be a fragment
// without one: "  skipped: A.SEQ: up to date".
inline constexpr Message kBatchListSkipped{"  スキップ：%s：%s\n", "  skipped: %s: %s\n", "batch_list_skipped"};
// A fragment to be put into a list line, so it has no capital, full stop or newline, unlike the
// full sentence kExistingSong. The other kBatchReason texts are made the same way.
inline constexpr Message kBatchReasonExistingSong{"出力は芸達者のデータです", "output is an existing song",
                                                  "batch_reason_existing_song"};
inline constexpr Message kBatchReasonClaimed{"出力は前の曲のものです", "output claimed by an earlier song",
                                             "batch_reason_claimed"};
// Says no more than that the song failed, so it adds nothing where a more exact error is at hand.
inline constexpr Message kBatchReasonNotConverted{"変換できませんでした", "not converted", "batch_reason_not_converted"};
// One text covers three cases: the chosen log is a song, something the batch reads, or something
// it writes. In each case log lines would end up in a file that serves another purpose.
inline constexpr Message kBatchLogRefused{"ファイル<%s>は曲か、このバッチの入力か出力なので、ログにしません。\n",
                                          "File <%s> is a song, or an input or output of this batch, so it is not made the log.\n",
                                          "batch_log_refused"};
// --dry-run: a song that would convert, and the summary's last line.
inline constexpr Message kBatchWouldWrite{"[%d/%d] %s → %s（書き込む予定）\n", "[%d/%d] %s -> %s (would write)\n",
                                          "batch_would_write"};
// Takes the same five arguments as kBatchSongWithMidi, just as kBatchWouldWrite matches
// kBatchSong, so a dry run can change the text and leave the arguments alone.
inline constexpr Message kBatchWouldWriteWithMidi{"[%d/%d] %s → %s + %s（書き込む予定）\n",
                                                  "[%d/%d] %s -> %s + %s (would write)\n", "batch_would_write_with_midi"};
// Stands at the end of the summary because the counts above it read the same in a dry run as in a
// real one.
inline constexpr Message kBatchNothingWritten{"試しの実行なので、何も書き込んでいません。\n",
                                              "A dry run: nothing was written.\n", "batch_nothing_written"};
// Speaks only of the songs not yet begun. It promises nothing about one that was under way, so the
// summary has to account for that.
inline constexpr Message kBatchInterrupted{"中断しました。始めていない曲は変換していません。\n",
                                           "The batch was interrupted: the songs not begun were not converted.\n",
                                           "batch_interrupted"};
// --update: a song whose outputs are newer than it and its tables.
inline constexpr Message kBatchUpToDate{"[%d/%d] %s → %s（更新不要）\n", "[%d/%d] %s -> %s (up to date)\n",
                                        "batch_up_to_date"};
// The fragment that goes with kBatchUpToDate, for places that want a reason without the song's
// number and names.
inline constexpr Message kBatchReasonUpToDate{"更新の必要がありません", "up to date", "batch_reason_up_to_date"};
// A rhythm table in the song's own folder, used for its songs.
inline constexpr Message kBatchFolderTable{"このフォルダのリズム定義ファイル %s を使います。\n",
                                           "Using this folder's rhythm table %s.\n", "batch_folder_table"};
// For a log that cannot be opened for writing; it takes the name alone. kLogWriteFailed is for a
// write that failed and takes the cause too.
inline constexpr Message kBatchLogOpen{"ログファイル<%s>に書き込めません。\n", "The log file <%s> cannot be written.\n",
                                       "batch_log_open"};

// Song header.
inline constexpr Message kNotSeqFile{"ファイル<%s>は芸達者のデータではありません。\n",
                                     "File <%s> is not a Gei-Tassha song.\n", "not_seq_file"};
// Turns the background yellow and leaves it so, even past the newline. kColourReset has to be
// shown afterwards, or whatever follows keeps the colour.
inline constexpr Message kTitle{"\x1b[43mタイトル：%s\n", "\x1b[43mTitle: %s\n", "title"};
// Together with kTowns2 this makes one notice of two lines: the first says what the data is, the
// second that it is not supported. Alone, the first would read as plain information.
inline constexpr Message kTowns1{"ＦＭ－Ｔｏｗｎｓのデータです。\n", "This is FM-Towns data.\n", "towns1"};
inline constexpr Message kTowns2{"今のところサポートされていません。\n", "It is not supported for now.\n", "towns2"};
// Holds only the reset and no newline, so it can follow text that has already ended its line, as
// kTitle does.
inline constexpr Message kColourReset{"\x1b[m", "\x1b[m", "colour_reset"};
// Opens a coloured block and stays on the line, so the comment's first line follows the label
// directly. kCommentEnd must close the block, since nothing here resets the colour.
inline constexpr Message kCommentStart{"\x1b[47mコメント：", "\x1b[47mComment: ", "comment_start"};
// The argument is a single character, padded to ten columns: a space gives ten spaces after the
// newline. Ten is the width of the Japanese label, five full-width characters, so later lines of
// the comment start under the first.
inline constexpr Message kCommentIndent{"\n%10c", "\n%10c", "comment_indent"};
// The song's text goes through %s and is never used as the format, so a per cent sign in a comment
// is shown as it stands.
inline constexpr Message kCommentLine{"%s", "%s", "comment_line"};
// Resets the colour before the newline, as kBanner does, so that the background does not reach
// into the next line.
inline constexpr Message kCommentEnd{"\x1b[m\n", "\x1b[m\n", "comment_end"};
// The tempo the song asks for, then the one written in its place. Both are plain numbers, so
// swapping them would still read well and be wrong.
inline constexpr Message kTempoLimited{"警告！テンポ %d は書き込めないので %d にしました。\n",
                                       "Warning! Tempo %d cannot be written, so it became %d.\n", "tempo_limited"};

// Rhythm patterns.
inline constexpr Message kEndedAtHead{"先頭で終わってしまいました。\n", "The song ended at the head of a pattern.\n", "ended_at_head"};
// The data ran out after a pattern had begun; kEndedAtHead is for data that ran out where a
// pattern should start. Which one appears tells where the song was cut.
inline constexpr Message kEndedInPattern{"リズムパターンの途中で終わってしまいました。\n",
                                         "The song ended in the middle of a rhythm pattern.\n", "ended_in_pattern"};

// Melody tracks.
inline constexpr Message kUninterpretable{"%dトラックの%d小節目に解釈不能のデータがあります。\n",
                                          "Track %d, measure %d holds data that cannot be interpreted.\n", "uninterpretable"};
// The eight bytes of an event that cannot be interpreted, in one line.
inline constexpr Message kEventBytes{"%02x %02x %02x %02x %02x %02x %02x %02x \n",
                                     "%02x %02x %02x %02x %02x %02x %02x %02x \n", "event_bytes"};
inline constexpr Message kUnsupportedTx{"サポートされない[TX PARA]が指定されているので無視します。\n",
                                        "An unsupported [TX PARA] is ignored.\n", "unsupported_tx"};
// Four bytes, two digits each, so 9 shows as 09. Bytes must be passed as unsigned values: a signed
// char holding F0 would be widened to a negative int and print as fffffff0.
inline constexpr Message kTxBytes{"%02x %02x %02x %02x\n", "%02x %02x %02x %02x\n", "tx_bytes"};
inline constexpr Message kPressKey{"何かキーを押して下さい。\n", "Press any key.\n", "press_key"};
// The track, then the limit that was passed, not the size the track would have had.
inline constexpr Message kTrackTooLong{"%dトラックのデータが多すぎて変換できません。（%dバイトを超えました）\n",
                                       "Track %d holds too much data to convert. (over %d bytes)\n", "track_too_long"};
inline constexpr Message kNoUserExclusiveSlot{"パーシャル・データがユーザー・イクスクルーシブに変換出来ませんでした。\n",
                                              "Partial data could not be turned into a user exclusive.\n", "no_user_exclusive_slot"};

// Rhythm track.
inline constexpr Message kCannotRead{"ファイルが読み込めません。\n", "The file cannot be read.\n", "cannot_read"};
// The 0 flag has no width to fill, so it changes nothing: 5 prints as 5.
inline constexpr Message kAllShot{"all_shot=%0d\n", "all_shot=%0d\n", "all_shot"};
inline constexpr Message kCorruptData{"データ異常です。\n", "The data is corrupt.\n", "corrupt_data"};
// %p takes a pointer, and its printed form is left to the C library, so this line can differ
// between hosts and runs and should not be compared literally.
inline constexpr Message kPatternSlot{"%d=%p\n", "%d=%p\n", "pattern_slot"};
inline constexpr Message kRhythmNoteTooHigh{
    "警告！リズム定義%d行目のノート番号 %d は使えないので、その楽器は鳴らしません。\n",
    "Warning! Rhythm definition line %d: note %d cannot be used, so that instrument stays silent.\n", "rhythm_note_too_high"};

// Tables.
inline constexpr Message kRhythmTableOpen{"リズム変換テーブルがオープンできません。\n",
                                          "The rhythm conversion table cannot be opened.\n", "rhythm_table_open"};
// Adds to kRhythmTableOpen where the name was searched for, in brackets on a line of its own. It
// fits only a name that really was looked up along PATH.
inline constexpr Message kRhythmTableLookedFor{"（%s をカレントディレクトリとPATHで探しました）\n",
                                               "(looked for %s in the current directory and along PATH)\n", "rhythm_table_looked_for"};
// For a table expected at one exact place. It mentions no search, so it suits a name for which
// PATH played no part.
inline constexpr Message kRhythmTableNotAt{"（%s はありません）\n", "(there is no file %s)\n", "rhythm_table_not_at"};
// Two names: the table asked for, then the default one that was missing as well. With a single
// name, kRhythmTableLookedFor is the one to use.
inline constexpr Message kRhythmTableLookedForDefault{
    "（%s をカレントディレクトリとPATHで探しました。標準のテーブル %s もありません）\n",
    "(looked for %s in the current directory and along PATH; the default table %s is missing too)\n", "rhythm_table_looked_for_default"};
inline constexpr Message kRhythmTableInImage{"リズム定義ファイルにディスクイメージの %s を使います。\n",
                                            "Using the rhythm table %s of the disk image.\n",
                                            "rhythm_table_in_image"};
// Names the default table as a file, whereas kRhythmTableBundled tells of the one built into the
// library and so has no name to give.
inline constexpr Message kRhythmTableDefault{"リズム定義ファイルに標準のテーブル %s を使います。\n",
                                             "Using the default rhythm table %s.\n", "rhythm_table_default"};
// The library's own: a request without a rhythm table, and one whose table
// is empty.
inline constexpr Message kRhythmTableBundled{"リズム定義ファイルに、ライブラリに組み込まれた標準のテーブルを使います。\n",
                                             "Using the library's built-in default rhythm table.\n",
                                             "rhythm_table_bundled"};
// An empty table is an error and is not replaced by the default; only a request that passes no
// table gets that one. The bracketed hint is there because the two cases are easily confused.
inline constexpr Message kRhythmTableEmpty{"リズム・テーブルが空です。（テーブルを渡さなければ標準のテーブルを使います）\n",
                                           "The rhythm table is empty. (Without a table, the default one is used.)\n",
                                           "rhythm_table_empty"};
// Gives the line but no file name, which also suits a table handed over as text.
inline constexpr Message kRhythmTableSyntax{"リズム・テーブルの記述に誤りがあります。（%d行目）\n",
                                            "The rhythm table has an error. (line %d)\n", "rhythm_table_syntax"};
// A warning, as the line is kept with a question mark for each character that cannot be written.
// The line number lets the user find the name that changed.
inline constexpr Message kRhythmTableUnmappable{
    "警告！リズム・テーブルの%d行目にシフトJISにない文字があるので「?」にしました。\n",
    "Warning! Line %d of the rhythm table holds a character that Shift-JIS lacks; it became \"?\".\n",
    "rhythm_table_unmappable"};
// The track number, then the table. One text covers one track, so a range such as -p1_6 needs it
// once for each track if all are to be named.
inline constexpr Message kProgramTableUse{"トラック %d に変換テーブル %s を使用します。\n",
                                          "Track %d uses the conversion table %s.\n", "program_table_use"};
inline constexpr Message kProgramTableOpen{"プログラムナンバー変換テーブル(%s)がオープンできません。\n",
                                           "The program number conversion table (%s) cannot be opened.\n", "program_table_open"};
// Gives neither the table's name nor the number of lines found, so with several -p options it does
// not show by itself which table is meant.
inline constexpr Message kProgramTableShort{"プログラムナンバー変換テーブルの行数が足りません。\n",
                                            "The program number conversion table has too few lines.\n", "program_table_short"};
inline constexpr Message kProgramOption{"ｐオプションの記述に誤りがあります。(%s)\n", "The p option is wrong. (%s)\n", "program_option"};

// Opening a FIFO for reading can wait without end for a writer, which would hold up a whole batch.
// The text therefore speaks of batches and does not say that such a file can never be converted.
inline constexpr Message kNotRegularFile{"ファイル<%s>は普通のファイルではないので、まとめての変換では読みません。\n",
                                         "File <%s> is not a regular file, so a batch does not read it.\n",
                                         "not_regular_file"};
// True only when both conditions hold: the link belongs to another user and it lies in a shared
// folder. A link left alone for another reason needs another text, such as kWalkFolderLink.
inline constexpr Message kUntrustedLink{
    "リンク<%s>は共有フォルダにある他のユーザーのリンクなので、たどりません。\n",
    "The link <%s> belongs to another user in a shared folder, so it is not followed.\n", "untrusted_link"};

// Disk images.
inline constexpr Message kImageUnreadable{"ディスクイメージ<%s>を読めません。(%s)\n",
                                          "The disk image <%s> cannot be read. (%s)\n", "image_unreadable"};
// The file comes first and the image second, the reverse of the texts around it, which begin with
// the image. Swapped arguments would still print a believable sentence.
inline constexpr Message kImageFileNotFound{"ファイル<%s>はディスクイメージ<%s>にありません。\n",
                                            "File <%s> is not on the disk image <%s>.\n", "image_file_not_found"};
// The image can be opened but something on it is damaged, so the detail in brackets has to say
// which file; the format itself names only the image.
inline constexpr Message kImageFileDamaged{"ディスクイメージ<%s>のファイルが壊れています。(%s)\n",
                                           "A file of the disk image <%s> is damaged. (%s)\n", "image_file_damaged"};
// The number is set to the right in nine columns, so 1234 gets five spaces before it. A number of
// ten digits is not cut but pushes the rest of its line one column to the right.
inline constexpr Message kImageListEntry{"%9d  %s  %s\n", "%9d  %s  %s\n", "image_list_entry"};

// Why a disk image is refused, in words its owner knows.
inline constexpr Message kImageUnknownKind{"ディスクイメージ<%s>を読めません。(種類の分からないイメージです)\n",
                                           "The disk image <%s> cannot be read. (an image of an unknown kind)\n",
                                           "image_unknown_kind"};
// Takes the image's name alone. The closing question is a guess offered to the user, not something
// the reader has established.
inline constexpr Message kImageNoFat{
    "ディスクイメージ<%s>を読めません。(FATファイルシステムがありません。他の機種のディスクでしょうか)\n",
    "The disk image <%s> cannot be read. (no FAT file system: a disk of another machine?)\n", "image_no_fat"};
// Takes a second argument, the container's name, so with ErrorMessage it needs has_detail to be
// true: "too large for a D88 image".
inline constexpr Message kImageTooLarge{"ディスクイメージ<%s>を読めません。(%sのイメージとしては大きすぎます)\n",
                                        "The disk image <%s> cannot be read. (too large for a %s image)\n",
                                        "image_too_large"};
// Like kImageTooLarge it needs the container's name as a second argument. The format was
// recognised and its header then failed the checks, whereas kImageUnknownKind means that no format
// fitted.
inline constexpr Message kImageBadHeader{"ディスクイメージ<%s>を読めません。(%sのヘッダーが壊れています)\n",
                                         "The disk image <%s> cannot be read. (its %s header is damaged)\n",
                                         "image_bad_header"};
inline constexpr Message kImagePartitionOutside{
    "ディスクイメージ<%s>を読めません。(区画がディスクの外にあります)\n",
    "The disk image <%s> cannot be read. (a partition lies outside the disk)\n", "image_partition_outside"};
// Sectors are missing from the image itself, so reading it again will not help. kImageReadFailed
// is the case where the bytes could not be fetched while reading, which may be different the next
// time.
inline constexpr Message kImageCutShort{
    "ディスクイメージ<%s>を読めません。(ファイルシステムに要るセクタがありません。途中で切れたイメージでしょうか)\n",
    "The disk image <%s> cannot be read. (sectors its file system needs are missing: is the image cut short?)\n",
    "image_cut_short"};
inline constexpr Message kImageReadFailed{
    "ディスクイメージ<%s>を読めません。(読んでいる間に読めなくなりました。書き換えられたのでしょうか)\n",
    "The disk image <%s> cannot be read. (a read failed: was it changed while it was read?)\n", "image_read_failed"};
// Block devices are accepted beside regular files, so a disk can be read directly. What remains
// for this text is the likes of a FIFO or a socket.
inline constexpr Message kImageNotFile{"ディスクイメージ<%s>を読めません。(通常のファイルでもブロックデバイスでもありません)\n",
                                       "The disk image <%s> cannot be read. (not a regular file or a block device)\n",
                                       "image_not_file"};
// Told apart from kImageUnknownKind so that a file of zero bytes, often a failed copy, is not
// taken for a format that cannot be read.
inline constexpr Message kImageEmpty{"ディスクイメージ<%s>を読めません。(空のファイルです)\n",
                                     "The disk image <%s> cannot be read. (the file is empty)\n", "image_empty"};

// What a batch meets in a tree or an image and does not convert.
inline constexpr Message kWalkFolderLink{"<%s>はフォルダへのリンクなので、たどりません。\n",
                                         "<%s> is a link to a folder, so it is not followed.\n", "walk_folder_link"};
// The link itself exists but its target does not, so a plain "not found" for this name would
// mislead someone who sees it in the folder.
inline constexpr Message kWalkDanglingLink{"<%s>はどのファイルも指していないリンクです。\n",
                                           "<%s> is a link to nothing.\n", "walk_dangling_link"};
inline constexpr Message kWalkSpecialFile{"<%s>は普通のファイルではない（FIFO、ソケットかデバイス）ので、読みません。\n",
                                          "<%s> is not a regular file (a FIFO, a socket or a device), so it is not read.\n",
                                          "walk_special_file"};
// The folder, then the cause. Its contents stay unknown, so songs inside it cannot appear in any
// count.
inline constexpr Message kWalkUnreadableFolder{"フォルダ<%s>を読めません。(%s)\n", "The folder <%s> cannot be read. (%s)\n",
                                               "walk_unreadable_folder"};
// Names one file. For a whole tree kBatchOtherFiles gives just their number, so that a folder full
// of other files does not bury the songs' own messages.
inline constexpr Message kWalkNotSong{"<%s>は芸達者の曲でもディスクイメージでもありません。\n",
                                      "<%s> is neither a song nor a disk image.\n", "walk_not_song"};
inline constexpr Message kBatchOtherFiles{"曲でもディスクイメージでもないファイル %d 件は読んでいません。\n",
                                          "%d files that are neither songs nor disk images were not read.\n",
                                          "batch_other_files"};
// One line for each name, indented like the other lines of the summary's list but without a
// reason, as the label already says it.
inline constexpr Message kBatchListOther{"  曲ではない：%s\n", "  not a song: %s\n", "batch_list_other"};
inline constexpr Message kBatchUpToDateCount{"更新不要の曲 %d曲\n", "%d songs up to date\n", "batch_up_to_date_count"};
// All three parts are %s, so the caller hands them over as ready text. The dashes make the start
// of a run easy to find in a log.
inline constexpr Message kLogHeader{"---- %s  sqrp %s  %s\n", "---- %s  sqrp %s  %s\n", "log_header"};
inline constexpr Message kLogWriteFailed{"ログファイル<%s>に書き込めませんでした。(%s)\n",
                                         "The log file <%s> could not be written. (%s)\n", "log_write_failed"};

// RCP-family songs (.RCP, .R36, .G36) played into MIDI files.
inline constexpr Message kRcpInputName{"RCP曲ファイル名:%s\n", "RCP song:%s\n", "rcp_input_name"};
// Without --smf there is nothing to do for such a song: it is already in the format this program
// writes, so a MIDI file is the only thing to make of it.
inline constexpr Message kRcpNeedsSmf{
    "ファイル<%s>はRCPの曲です。MIDIファイルにするには --smf を付けて下さい。\n",
    "File <%s> is an RCP song; add --smf to make a MIDI file of it.\n", "rcp_needs_smf"};
// The RCP, then the song it was made from. With SONG.SEQ and SONG.RCP side by side, playing both
// would make the same music twice and aim at one MIDI name.
inline constexpr Message kBatchRcpOfSong{"<%s>は%sのRCMファイルなので、そちらから変換します。\n",
                                         "<%s> is the RCP of %s, which is converted instead.\n", "batch_rcp_of_song"};
// The count that stands for many kBatchRcpOfSong cases, so that a folder converted earlier does
// not list every one of its outputs.
inline constexpr Message kBatchRcpsOfSongs{"曲の出力であるRCMファイル %d 件はMIDIファイルにしていません。\n",
                                           "%d RCP files that are outputs of this batch's songs were not played.\n",
                                           "batch_rcps_of_songs"};
// Speaks of a table without tying it to a folder; kBatchFolderTable is for one found in a song's
// own folder.
inline constexpr Message kBatchCommonTable{"リズム定義ファイル %s を使います。\n", "Using the rhythm table %s.\n",
                                           "batch_common_table"};
// The counterpart of kControlFileOff and kControlFileMissing: the file was found and is used. It
// takes the name alone, without the field that the warnings put first.
inline constexpr Message kRcpControlFileUse{"コントロールファイル %s を送ります。\n", "Sending the control file %s.\n",
                                            "rcp_control_file_use"};

// Every message but those of the arrays, for checks over all of them.
inline constexpr const Message* kAllMessages[] = {
    &kBanner,
    &kUsageDedication,
    &kUsageModern,
    &kVersion,
    &kInputName,
    &kOutputName,
    &kMidiName,
    &kFileNotFound,
    &kSameFile,
    &kExistingSong,
    &kConversionStart,
    &kProgressDots,
    &kProgressMark,
    &kPatternLoadFailed,
    &kFinished,
    &kOutOfMemory,
    &kWriteFailed,
    &kPathNotSet,
    &kInternalError,
    &kUnknownOption,
    &kThirdName,
    &kThirdNameLanguage,
    &kLanguageApart,
    &kLanguageValue,
    &kJobsValue,
    &kNoSongName,
    &kProgramTableNameMissing,
    &kNeedsBatch,
    &kUnknownOptionNear,
    &kLogValue,
    &kSongEndsInTrack,
    &kFilePermissionDenied,
    &kFileIsFolder,
    &kFileTooManyOpen,
    &kFileOpenFailed,
    &kFolderNotFound,
    &kFolderPermissionDenied,
    &kNotAFolder,
    &kFolderFailed,
    &kOutputNotWritten,
    &kSongTooShort,
    &kRcpNamedAsMidi,
    &kRcpAndMidiSameName,
    &kSmfNotMade,
    &kRcpNotASong,
    &kRcpUnreadable,
    &kControlFileMissing,
    &kControlFileNotControl,
    &kControlFileTooShort,
    &kControlFileDataByte,
    &kControlFileOddModel,
    &kControlFileShortTail,
    &kControlFileOff,
    &kControlLeadInTooLong,
    &kRcpIssues[0],
    &kRcpIssues[1],
    &kRcpIssues[2],
    &kRcpIssues[3],
    &kRcpIssues[4],
    &kRcpIssues[5],
    &kRcpIssues[6],
    &kRcpIssues[7],
    &kRcpIssues[8],
    &kRcpIssues[9],
    &kRcpIssues[10],
    &kRcpIssues[11],
    &kRcpIssues[12],
    &kRcpIssues[13],
    &kRcpIssues[14],
    &kRcpIssues[15],
    &kRcpIssues[16],
    &kRcpIssues[17],
    &kRcpIssues[18],
    &kRcpIssues[19],
    &kRcpIssues[20],
    &kRcpIssues[21],
    &kRcpIssues[22],
    &kBatchNoNames,
    &kBatchSong,
    &kBatchMissingName,
    &kBatchConverted,
    &kBatchConvertedWithWarnings,
    &kBatchFailed,
    &kBatchSkipped,
    &kBatchDuplicateOutput,
    &kBatchProgress,
    &kBatchClearLine,
    &kBatchSummary,
    &kBatchSongWithMidi,
    &kBatchListFailed,
    &kBatchListSkipped,
    &kBatchReasonExistingSong,
    &kBatchReasonClaimed,
    &kBatchReasonNotConverted,
    &kBatchLogRefused,
    &kBatchLogOpen,
    &kBatchInterrupted,
    &kBatchUpToDate,
    &kBatchReasonUpToDate,
    &kBatchFolderTable,
    &kBatchWouldWrite,
    &kBatchWouldWriteWithMidi,
    &kBatchNothingWritten,
    &kNotSeqFile,
    &kTitle,
    &kTowns1,
    &kTowns2,
    &kColourReset,
    &kCommentStart,
    &kCommentIndent,
    &kCommentLine,
    &kCommentEnd,
    &kTempoLimited,
    &kEndedAtHead,
    &kEndedInPattern,
    &kUninterpretable,
    &kEventBytes,
    &kUnsupportedTx,
    &kTxBytes,
    &kPressKey,
    &kTrackTooLong,
    &kNoUserExclusiveSlot,
    &kCannotRead,
    &kAllShot,
    &kCorruptData,
    &kPatternSlot,
    &kRhythmNoteTooHigh,
    &kRhythmTableOpen,
    &kRhythmTableLookedFor,
    &kRhythmTableNotAt,
    &kRhythmTableLookedForDefault,
    &kRhythmTableDefault,
    &kRhythmTableSyntax,
    &kRhythmTableBundled,
    &kRhythmTableEmpty,
    &kProgramTableUse,
    &kProgramTableOpen,
    &kProgramTableShort,
    &kProgramOption,
    &kRhythmTableUnmappable,
    &kNotRegularFile,
    &kUntrustedLink,
    &kImageUnreadable,
    &kImageFileNotFound,
    &kImageFileDamaged,
    &kImageListEntry,
    &kRhythmTableInImage,
    &kUsageImages,
    &kUsageImagesMore,
    &kImageUnknownKind,
    &kImageNoFat,
    &kImageTooLarge,
    &kImageBadHeader,
    &kImagePartitionOutside,
    &kImageCutShort,
    &kImageReadFailed,
    &kImageNotFile,
    &kImageEmpty,
    &kWalkFolderLink,
    &kWalkDanglingLink,
    &kWalkSpecialFile,
    &kWalkUnreadableFolder,
    &kWalkNotSong,
    &kBatchUpToDateCount,
    &kBatchOtherFiles,
    &kBatchListOther,
    &kLogHeader,
    &kLogWriteFailed,
    &kRcpInputName,
    &kRcpNeedsSmf,
    &kBatchRcpOfSong,
    &kBatchRcpsOfSongs,
    &kRcpControlFileUse,
    &kBatchCommonTable,
};

}  // namespace sqrp::msg
