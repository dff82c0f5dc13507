// Every text the program shows, in UTF-8. The console encodes them for the
// terminal or as Shift-JIS (code page 932) bytes.
#pragma once

#ifndef SQRP_VERSION
// Used only when the build defines no SQRP_VERSION. A replacement must also be a string literal,
// since kBanner joins it to its neighbours at compile time.
#define SQRP_VERSION "1.0.0"
#endif

namespace sqrp::msg {

inline constexpr char kBanner[] =
    "\x1b[46mＳＱＲＰ　芸達者→RCM Ver2.3ファイルコンバーター " SQRP_VERSION "\x1b[m\n";

// Each element is one finished line with its own newline. The half-width kana take three bytes
// here but one in code page 932, so byte counts here do not give the column layout.
inline constexpr const char* kUsage[] = {
    "   usage : SQRP 芸達者ﾌｧｲﾙ{.SEQ} ｛RCMﾌｧｲﾙ{.RCP}｝{ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ}\n",
    "                                                          拡張子は省略可能\n",
    "   ｵﾌﾟｼｮﾝ･ﾊﾟﾗﾒｰﾀ:\n",
    "     -f ﾘｽﾞﾑ定義ファイル名   ﾘｽﾞﾑ定義ﾌｧｲﾙは省略するとRHYTHM.TBLです。\n",
    "     -b FB01のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n",
    "     -m MT32のﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n",
    "     -t TXのﾊﾟﾗﾒｰﾀ･ﾁｪﾝｼﾞを変換しません。\n",
    "     -c ﾀｲﾑﾍﾞｰｽが48以外の曲を更にCVS等でMIDIFILEに変換する場合に指定。\n",
    "     -o RCMファイルの出力先を指定します。\n",
    "     -x ユーザーイクスクルーシブを使用しない。(ver2.1以前用)\n",
    "     -d メッセージを表示しない。\n",
    "     -p(n1{_n2})=path　ﾌﾟﾛｸﾞﾗﾑ･ﾅﾝﾊﾞｰを別の音源用に変更する。\n",
    "          例）\n",
    "           -p1=u220.tbl     .............ﾄﾗｯｸ１をU220.TBLによって変換する。\n",
    "           -p1_6=m1.tbl -p7_8=k4.tbl ...ﾄﾗｯｸ1から6をM1.TBLで、ﾄﾗｯｸ7から8は\n",
    "           　　　　　　　　　　　　　　　K4.TBLによって変換する。\n",
};
inline constexpr char kUsageDedication[] =
    "\n\n\t\t\t\t\t\t\t\t\t\tPC-98の曲を今も鳴らし続けるすべての人へ\n";

// Driver.
inline constexpr char kInputName[] = "芸達者ファイル名:%s\n";
inline constexpr char kOutputName[] = "ＲＣＭファイル名:%s\n";
inline constexpr char kFileNotFound[] = "ファイル<%s>が見つかりません。\n";
inline constexpr char kSameFile[] = "ファイル<%s>は変換元のファイルと同じなので書き込めません。\n";
inline constexpr char kConversionStart[] = "変換開始\n";
// Nine dots, then nine backspaces: the cursor is back on the first dot, so what is printed next
// overwrites the row from the left.
inline constexpr char kProgressDots[] = ".........\b\b\b\b\b\b\b\b\b";
// Half-width, so one mark covers one dot of kProgressDots; a full-width mark would cover two.
inline constexpr char kProgressMark[] = "｡";
inline constexpr char kPatternLoadFailed[] = "リズムパターンの読み込みに失敗しました。\n";
inline constexpr char kFinished[] = "正常終了\n";
inline constexpr char kOutOfMemory[] = "メモリが足りません。\n";
inline constexpr char kWriteFailed[] = "ファイルに書き込めません（警告）。\n";
inline constexpr char kPathNotSet[] = "PATHが設定されていません。\n";

// Song header.
inline constexpr char kNotSeqFile[] = "ファイル<%s>は芸達者のデータではありません。\n";
// Switches on a yellow background and leaves it on past the newline, so a reset such as
// kColourReset has to follow.
inline constexpr char kTitle[] = "\x1b[43mタイトル：%s\n";
inline constexpr char kTowns1[] = "ＦＭ－Ｔｏｗｎｓのデータです。\n";
inline constexpr char kTowns2[] = "今のところサポートされていません。\n";
inline constexpr char kColourReset[] = "\x1b[m";
inline constexpr char kCommentStart[] = "\x1b[47mコメント：";
// %10c pads one character to ten columns, the width of the five full-width characters in
// kCommentStart; given a space, it makes a continued line begin under the first.
inline constexpr char kCommentIndent[] = "\n%10c";
inline constexpr char kCommentLine[] = "%s";
inline constexpr char kCommentEnd[] = "\x1b[m\n";
// The tempo asked for comes first, then the one written; swapped arguments would still format but
// reverse the meaning.
inline constexpr char kTempoLimited[] = "警告！テンポ %d は書き込めないので %d にしました。\n";

// Rhythm patterns.
inline constexpr char kEndedAtHead[] = "先頭で終わってしまいました。\n";
inline constexpr char kEndedInPattern[] = "リズムパターンの途中で終わってしまいました。\n";

// Melody tracks.
inline constexpr char kUninterpretable[] = "%dトラックの%d小節目に解釈不能のデータがあります。\n";
inline constexpr char kHexByte[] = "%02x ";
inline constexpr char kNewline[] = "\n";
inline constexpr char kUnsupportedTx[] = "サポートされない[TX PARA]が指定されているので無視します。\n";
inline constexpr char kTxBytes[] = "%02x %02x %02x %02x\n";
inline constexpr char kPressKey[] = "何かキーを押して下さい。\n";
inline constexpr char kTrackTooLong[] = "%dトラックのデータが多すぎて変換できません。（%dバイトを超えました）\n";
inline constexpr char kNoUserExclusiveSlot[] =
    "パーシャル・データがユーザー・イクスクルーシブに変換出来ませんでした。\n";

// Rhythm track.
inline constexpr char kCannotRead[] = "ファイルが読み込めません。\n";
// Without a width the 0 flag pads nothing, so 5 prints as 5.
inline constexpr char kAllShot[] = "all_shot=%0d\n";
inline constexpr char kCorruptData[] = "データ異常です。\n";
inline constexpr char kPatternSlot[] = "%d=%p\n";

// Tables.
inline constexpr char kRhythmTableOpen[] = "リズム変換テーブルがオープンできません。\n";
inline constexpr char kRhythmTableSyntax[] = "リズム・テーブルの記述に誤りがあります。（%d行目）\n";
inline constexpr char kProgramTableUse[] = "トラック %d に変換テーブル %s を使用します。\n";
inline constexpr char kProgramTableOpen[] = "プログラムナンバー変換テーブル(%s)がオープンできません。\n";
inline constexpr char kProgramTableShort[] = "プログラムナンバー変換テーブルの行数が足りません。\n";
// Ends without a newline, unlike the other table messages, so later output continues on the same
// line.
inline constexpr char kProgramOption[] = "ｐオプションの記述に誤りがあります。(%s)";

}  // namespace sqrp::msg
