// Every text the program shows, in UTF-8, once per language. The console
// encodes the Japanese texts as Shift-JIS (code page 932) or UTF-8 for its
// streams; English is written in UTF-8 whatever the console uses.
#pragma once
#include <string_view>

#ifndef SQRP_VERSION
// A build may define its own SQRP_VERSION first. It has to be a string literal without a percent
// sign, since the preprocessor pastes it between the literals of kBanner and kVersion, and those
// are printf-like formats. With the value here kVersion reads "sqrp 1.1.0".
#define SQRP_VERSION "1.1.0"
#endif

namespace sqrp {

// One message: the same printf-like format in both languages, with the same
// conversions in the same order.
struct Message {
  // A view owns nothing. The messages below point at string literals, which live as long as the
  // program; a Message built at run time would have to keep its text alive for as long as a sink
  // may read it.
  std::string_view ja;
  // One MsgArgs list serves both languages, so a translation that swapped two conversions would
  // print the values in the wrong places, or read a number as text.
  std::string_view en;
};

}  // namespace sqrp

namespace sqrp::msg {

// The escape 46 sets a cyan background and the closing one resets it before the line feed, so the
// colour does not run into the next line. The spaces around SQRP_VERSION are needed: written right
// against a literal, the name would be read as a literal suffix and not be expanded.
inline constexpr Message kBanner{
    "\x1b[46mＳＱＲＰ　芸達者→RCM Ver2.3ファイルコンバーター " SQRP_VERSION "\x1b[m\n",
    "\x1b[46mSQRP  Gei-Tassha -> RCM Ver2.3 file converter " SQRP_VERSION "\x1b[m\n"};

// Some sentences run over two entries, such as the -p example for tracks 1 to 8, so the entries
// make sense only when shown in this order. A line added in one language needs a counterpart in
// the other, even if that one just carries the rest of a sentence.
inline constexpr Message kUsage[] = {
    {"   usage : SQRP 芸達者ﾌｧｲﾙ{.SEQ} ｛RCMﾌｧｲﾙ{.RCP}｝{ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ}\n",
     "   usage : SQRP song{.SEQ} [RCM-file{.RCP}] {options}\n"},
    {"                                                          拡張子は省略可能\n",
     "                                              the extensions may be left out\n"},
    {"   ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ:\n", "   options:\n"},
    {"     -f ﾘｽﾞﾑ定義ファイル名   ﾘｽﾞﾑ定義ﾌｧｲﾙは省略するとRHYTHM.TBLです。\n",
     "     -f rhythm-table   the rhythm definition file; RHYTHM.TBL when left out.\n"},
    {"     -b FB01のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n", "     -b do not convert FB01 parameter changes.\n"},
    {"     -m MT32のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n", "     -m do not convert MT32 parameter changes.\n"},
    {"     -t TXのﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n", "     -t do not convert TX parameter changes.\n"},
    {"     -c ﾀｲﾑﾍﾞｰｽが48以外の曲を更にCVS等でMIDIFILEに変換する場合に指定。\n",
     "     -c for a song whose timebase is not 48 that goes on to a MIDI file (CVS etc.).\n"},
    {"     -o RCMファイルの出力先を指定します。\n", "     -oDIR writes the RCM file into DIR.\n"},
    {"     -x ユーザーイクスクルーシブを使用しない。(ver2.1以前用)\n",
     "     -x use no user exclusives (for ver2.1 and older).\n"},
    {"     -d メッセージを表示しない。\n", "     -d show no messages.\n"},
    {"     -p(n1{_n2})=path　ﾌﾟﾛｸﾞﾗﾑ･ﾅﾝﾊﾞｰを別の音源用に変更する。\n",
     "     -p(n1{_n2})=path  change program numbers for another sound module.\n"},
    {"          例）\n", "          e.g.\n"},
    {"           -p1=u220.tbl     .............ﾄﾗｯｸ１をU220.TBLによって変換する。\n",
     "           -p1=u220.tbl     .............converts track 1 with U220.TBL.\n"},
    {"           -p1_6=m1.tbl -p7_8=k4.tbl ...ﾄﾗｯｸ1から6をM1.TBLで、ﾄﾗｯｸ7から8は\n",
     "           -p1_6=m1.tbl -p7_8=k4.tbl ...converts tracks 1 to 6 with M1.TBL\n"},
    {"           　　　　　　　　　　　　　　　K4.TBLによって変換する。\n",
     "                                        and tracks 7 to 8 with K4.TBL.\n"},
};
inline constexpr Message kUsageDedication{
    "\n\n\t\t\t\t\t\t\t\t\t\tPC-98の曲を今も鳴らし続けるすべての人へ\n",
    "\n\n\t\t\t\t\t\t\t\t\t\tFor everyone who still plays the songs of the PC-98\n"};
// The two literals of each language join into one text of two lines. The comma belongs after the
// second one only: after the first, it would make the second Japanese line the English member.
inline constexpr Message kUsageModern{
    "   --batch 名前...  ﾌｫﾙﾀﾞ内の曲をすべて変換 (--jobs=N, --dry-run)   --smf MIDIﾌｧｲﾙも書く\n"
    "   --lang=en|ja  --help  --version\n",
    "   --batch NAME...  convert every song of folders (--jobs=N, --dry-run)   --smf also write a MIDI file\n"
    "   --lang=en|ja  --help  --version\n"};
inline constexpr Message kVersion{"sqrp " SQRP_VERSION "\n", "sqrp " SQRP_VERSION "\n"};

// Driver.
inline constexpr Message kInputName{"芸達者ファイル名:%s\n", "Song file:%s\n"};
inline constexpr Message kOutputName{"ＲＣＭファイル名:%s\n", "RCM file:%s\n"};
inline constexpr Message kFileNotFound{"ファイル<%s>が見つかりません。\n", "File <%s> not found.\n"};
inline constexpr Message kSameFile{"ファイル<%s>は変換元のファイルと同じなので書き込めません。\n",
                                   "File <%s> is the song being converted, so it cannot be written.\n"};
inline constexpr Message kExistingSong{"ファイル<%s>は芸達者のデータなので上書きしません。\n",
                                       "File <%s> is a song file, so it is not overwritten.\n"};
inline constexpr Message kConversionStart{"変換開始\n", "Converting\n"};
// Nine dots are followed by nine backspaces, so the cursor is back on the first dot and later
// marks overwrite the row. There is no line feed; after three marks, six of the dots are still to
// be covered.
inline constexpr Message kProgressDots{".........\b\b\b\b\b\b\b\b\b", ".........\b\b\b\b\b\b\b\b\b"};
// The Japanese mark is the half-width full stop, one column wide like the dot it replaces. A
// full-width one would cover two dots at a time.
inline constexpr Message kProgressMark{"｡", "."};
inline constexpr Message kPatternLoadFailed{"リズムパターンの読み込みに失敗しました。\n",
                                            "The rhythm patterns could not be read.\n"};
inline constexpr Message kFinished{"正常終了\n", "Done\n"};
inline constexpr Message kOutOfMemory{"メモリが足りません。\n", "Out of memory.\n"};
// Report::write_failure sends this through error(), so it appears even under -d, and it does not
// add to the count of warnings although its text calls itself one.
inline constexpr Message kWriteFailed{"ファイルに書き込めません（警告）。\n", "The file cannot be written (warning).\n"};
inline constexpr Message kPathNotSet{"PATHが設定されていません。\n", "PATH is not set.\n"};
// The argument is the exception's what() text. Batch::convert_guarded passes the same argument
// list when it picks kOutOfMemory instead, which has no conversion to use it.
inline constexpr Message kInternalError{"内部エラーのため変換できませんでした。(%s)\n",
                                        "The song could not be converted because of an internal error. (%s)\n"};

// MIDI files, one text per kind of warning of the MIDI writer, in its order.
inline constexpr Message kSmfNotMade{"ファイル<%s>のMIDIファイルを作れませんでした。\n",
                                     "No MIDI file could be made of <%s>.\n"};
// The position of an entry is its meaning: one inserted or moved here alone would put the wrong
// text on every kind after it. All entries take the track and then the tick, so a single call can
// serve them all. The array is not part of kAllMessages, so a check over the texts has to go
// through it separately.
inline constexpr Message kSmfWarnings[] = {
    {"警告！MIDIファイル：7ビットに収まらないデータのイベントを省きました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: an event whose data does not fit in 7 bits was left out. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：タイムベースが0なので48にしました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: the timebase is 0, so 48 is used. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：テンポが0なので120にしました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: the tempo is 0, so 120 is used. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：使えないテンポ変更を無視しました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a tempo change that cannot be used was ignored. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：ベースアドレスのないローランドのパラメータを送りません。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a Roland parameter without a base address is not sent. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：対のないリピート記号を無視しました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a repeat mark without its pair was ignored. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：リピートが長すぎるのでトラックの残りを省きました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: the repeats are too long, so the rest of the track was left out. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：使えないチャンネル変更を無視しました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a channel change that cannot be used was ignored. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：音域外のノートを省きました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: a note out of range was left out. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：意味のないイベントを休符にしました。（トラック%d、%dティック）\n",
     "Warning! MIDI file: an event with no meaning became a rest. (track %d, tick %d)\n"},
    {"警告！MIDIファイル：警告が多すぎるので以降を省きます。（トラック%d、%dティック）\n",
     "Warning! MIDI file: too many warnings; the rest are not shown. (track %d, tick %d)\n"},
};

// Batch runs.
inline constexpr Message kBatchNoNames{"--batch には変換する曲かフォルダの名前を指定して下さい。\n",
                                       "--batch needs the names of songs or folders to convert.\n"};
inline constexpr Message kBatchSong{"[%d/%d] %s → %s\n", "[%d/%d] %s -> %s\n"};
inline constexpr Message kBatchMissingName{"[%d/%d] %s\n", "[%d/%d] %s\n"};
inline constexpr Message kBatchConverted{"  変換しました。\n", "  converted.\n"};
// Batch::convert takes a song's count from Report::warnings(), which rises with warning() and
// wait_for_key() but not with a plain error().
inline constexpr Message kBatchConvertedWithWarnings{"  変換しました（警告 %d 件）。\n",
                                                     "  converted, with %d warnings.\n"};
inline constexpr Message kBatchFailed{"  変換できませんでした。\n", "  not converted.\n"};
inline constexpr Message kBatchSkipped{"  スキップしました。\n", "  skipped.\n"};
// Outputs are claimed in song order while the songs are read, not while they convert. If songs 3
// and 7 have one output, 7 is the one skipped, even when its worker gets there first.
inline constexpr Message kBatchDuplicateOutput{"ファイル<%s>は前の曲の出力なので書き込みません。\n",
                                               "File <%s> is the output of an earlier song, so it is not written.\n"};
// The carriage return goes back over the previous progress text and the final escape erases to the
// end of the line, so nothing of a longer text stays behind. The rate is a %s because MsgArg
// carries whole numbers only; a fraction has to be formatted beforehand.
inline constexpr Message kBatchProgress{"\r%d/%d曲  失敗 %d  %s曲/秒\x1b[K", "\r%d/%d songs  %d failed  %s songs/s\x1b[K"};
// With no line feed, the next text written takes the place of the progress line.
inline constexpr Message kBatchClearLine{"\r\x1b[K", "\r\x1b[K"};
// The four counts come in the order converted, converted with warnings, failed, skipped. The
// seconds are passed as text, like the rate in kBatchProgress.
inline constexpr Message kBatchSummary{"変換 %d曲、警告ありで変換 %d曲、失敗 %d曲、スキップ %d曲（%s秒）\n",
                                       "%d converted, %d converted with warnings, %d failed, %d skipped (%s s)\n"};

// Song header.
inline constexpr Message kNotSeqFile{"ファイル<%s>は芸達者のデータではありません。\n",
                                     "File <%s> is not a Gei-Tassha song.\n"};
// The yellow background stays on after this line; kColourReset turns it off.
inline constexpr Message kTitle{"\x1b[43mタイトル：%s\n", "\x1b[43mTitle: %s\n"};
inline constexpr Message kTowns1{"ＦＭ－Ｔｏｗｎｓのデータです。\n", "This is FM-Towns data.\n"};
inline constexpr Message kTowns2{"今のところサポートされていません。\n", "It is not supported for now.\n"};
inline constexpr Message kColourReset{"\x1b[m", "\x1b[m"};
// Leaves its background colour on, and the line open, for the comment text that follows;
// kCommentEnd closes both.
inline constexpr Message kCommentStart{"\x1b[47mコメント：", "\x1b[47mComment: "};
// The argument is a character code, padded on the left to ten columns: a space gives ten blanks.
// That is the width of the Japanese heading, five full-width characters, so further lines start
// under the first.
inline constexpr Message kCommentIndent{"\n%10c", "\n%10c"};
// Song text goes in as an argument and never as the format, so a percent sign in a comment is
// printed as it is.
inline constexpr Message kCommentLine{"%s", "%s"};
inline constexpr Message kCommentEnd{"\x1b[m\n", "\x1b[m\n"};
// The song's tempo comes first, then the one written in its place.
inline constexpr Message kTempoLimited{"警告！テンポ %d は書き込めないので %d にしました。\n",
                                       "Warning! Tempo %d cannot be written, so it became %d.\n"};

// Rhythm patterns.
inline constexpr Message kEndedAtHead{"先頭で終わってしまいました。\n", "The song ended at the head of a pattern.\n"};
inline constexpr Message kEndedInPattern{"リズムパターンの途中で終わってしまいました。\n",
                                         "The song ended in the middle of a rhythm pattern.\n"};

// Melody tracks.
inline constexpr Message kUninterpretable{"%dトラックの%d小節目に解釈不能のデータがあります。\n",
                                          "Track %d, measure %d holds data that cannot be interpreted.\n"};
// The eight bytes of an event that cannot be interpreted, in one line.
inline constexpr Message kEventBytes{"%02x %02x %02x %02x %02x %02x %02x %02x \n",
                                     "%02x %02x %02x %02x %02x %02x %02x %02x \n"};
inline constexpr Message kUnsupportedTx{"サポートされない[TX PARA]が指定されているので無視します。\n",
                                        "An unsupported [TX PARA] is ignored.\n"};
// Two digits are the least printed, not the most: 10 gives 0a, but a byte passed as a negative
// number would come out as eight digits. The bytes need to be 0 to 255.
inline constexpr Message kTxBytes{"%02x %02x %02x %02x\n", "%02x %02x %02x %02x\n"};
// Report::put knows the key prompt by the address of this object, not by its text. A copy with the
// same words would leave prompt_shown false when wait_for_key runs. As an inline variable it has
// one address in the whole program.
inline constexpr Message kPressKey{"何かキーを押して下さい。\n", "Press any key.\n"};
inline constexpr Message kTrackTooLong{"%dトラックのデータが多すぎて変換できません。（%dバイトを超えました）\n",
                                       "Track %d holds too much data to convert. (over %d bytes)\n"};
inline constexpr Message kNoUserExclusiveSlot{"パーシャル・データがユーザー・イクスクルーシブに変換出来ませんでした。\n",
                                              "Partial data could not be turned into a user exclusive.\n"};

// Rhythm track.
inline constexpr Message kCannotRead{"ファイルが読み込めません。\n", "The file cannot be read.\n"};
// The zero flag has no effect without a width, so 5 prints as 5.
inline constexpr Message kAllShot{"all_shot=%0d\n", "all_shot=%0d\n"};
inline constexpr Message kCorruptData{"データ異常です。\n", "The data is corrupt.\n"};
// Needs an argument made with ptr(). How a pointer is written depends on the C library, so the
// text may differ between platforms.
inline constexpr Message kPatternSlot{"%d=%p\n", "%d=%p\n"};
inline constexpr Message kRhythmNoteTooHigh{
    "警告！リズム定義%d行目のノート番号 %d は使えないので、その楽器は鳴らしません。\n",
    "Warning! Rhythm definition line %d: note %d cannot be used, so that instrument stays silent.\n"};

// Tables.
inline constexpr Message kRhythmTableOpen{"リズム変換テーブルがオープンできません。\n",
                                          "The rhythm conversion table cannot be opened.\n"};
inline constexpr Message kRhythmTableLookedFor{"（%s をカレントディレクトリとPATHで探しました）\n",
                                               "(looked for %s in the current directory and along PATH)\n"};
inline constexpr Message kRhythmTableNotAt{"（%s はありません）\n", "(there is no file %s)\n"};
// The name that was looked for comes first, the default table second; both are names, so a swap
// would go unnoticed by the compiler.
inline constexpr Message kRhythmTableLookedForDefault{
    "（%s をカレントディレクトリとPATHで探しました。標準のテーブル %s もありません）\n",
    "(looked for %s in the current directory and along PATH; the default table %s is missing too)\n"};
// When folders hold tables of their own, run_batch turns messages off while the common table
// loads. Anything sent with show() is then silent, while error() still gets through.
inline constexpr Message kRhythmTableDefault{"リズム定義ファイルに標準のテーブル %s を使います。\n",
                                             "Using the default rhythm table %s.\n"};
inline constexpr Message kRhythmTableSyntax{"リズム・テーブルの記述に誤りがあります。（%d行目）\n",
                                            "The rhythm table has an error. (line %d)\n"};
inline constexpr Message kProgramTableUse{"トラック %d に変換テーブル %s を使用します。\n",
                                          "Track %d uses the conversion table %s.\n"};
inline constexpr Message kProgramTableOpen{"プログラムナンバー変換テーブル(%s)がオープンできません。\n",
                                           "The program number conversion table (%s) cannot be opened.\n"};
inline constexpr Message kProgramTableShort{"プログラムナンバー変換テーブルの行数が足りません。\n",
                                            "The program number conversion table has too few lines.\n"};
inline constexpr Message kProgramOption{"ｐオプションの記述に誤りがあります。(%s)\n", "The p option is wrong. (%s)\n"};

// Every message but those of the arrays, for checks over all of them.
inline constexpr const Message* kAllMessages[] = {
    &kBanner,
    &kUsageDedication,
    &kUsageModern,
    &kVersion,
    &kInputName,
    &kOutputName,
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
    &kSmfNotMade,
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
    &kProgramTableUse,
    &kProgramTableOpen,
    &kProgramTableShort,
    &kProgramOption,
};

}  // namespace sqrp::msg
