#include "presentation/notice_screen.h"

#include "console/console.h"
#include "console/pc_keys.h"
#include "ground/step.h"
#include "presentation/notice_screen_internal.h"
#include "runtime/clock.h"
#include "runtime/program_start.h"
#include "runtime/random.h"

namespace NoticeScreen {

// The wording, one line per entry, each character's code raised by
// noticeCodeOffset (every line unscrambles to printable ASCII).
const std::array<std::string_view, lineCount> storedLines = {
    "Wklv#surjudp#lv#wkh#iurqw#hqg#ri#NDYHQWLU/#wkh#glvsod|0hpxodwlrq#surgxfw1",
    "Lw#nhhsv#wkh#hpxodwru#vhwwlqjv#|rx#fkrrvh#dqg#vwduwv#wkh#hpxodwru#zlwk#wkhp1",
    "",
    "NDYHQWLU#qhhgv#doo#ri#lwv#ilohv#lq#wkh#fxuuhqw#gluhfwru|=#}rulpeho1frp/",
    "ndyhqwlu1edw/#wrydv1frp#dqg#photxdug1h{h1#Vwduw#wklv#surjudp#iurp#wkh",
    "gluhfwru|#wkdw#krogv#wkhp>#lw#zulwhv#sdup1gdw#dqg#DXWRILJ1GDW#wkhuh1",
    "",
    "Wklv#frs|#ri#NDYHQWLU#lv#olfhqvhg#iru#xvh#rq#rqh#frpsxwhu#dw#d#wlph1#\\rx#pd|",
    "pdnh#frslhv#iru#|rxu#rzq#edfnxs>#dq|#rwkhu#frs|lqj/#ohqglqj#ru#uhvdoh#ri#wkh",
    "surjudpv#ru#ri#wkhlu#ilohv#lv#qrw#shuplwwhg1#Wkh#surjudpv#duh#surylghg#dv",
    "wkh|#duh/#zlwkrxw#zduudqw|#ri#dq|#nlqg/#dqg#wkh#olfhqfh#kroghu#lv#qrw#oldeoh",
    "iru#orvw#gdwd#ru#iru#dq|#rwkhu#gdpdjh#wkdw#pd|#dulvh#iurp#wkhlu#xvh1",
    "Xvh#ri#wkh#surjudpv#phdqv#wkdw#|rx#dffhsw#wkhvh#whupv1#Wklv#qrwlfh#frphv#xs",
    "dw#udqgrp/#dw#derxw#rqh#vwduw#lq#ilyh>#suhvv#Hqwhu#wr#jr#rq#wr#wkh#vhwwlqjv/",
    "ru#Hvf#wr#ohdyh#wkh#surjudp1",
};

namespace {
constexpr int headingColor = 10;
constexpr int textColor = 2;
constexpr const char* heading = "N O T I C E ";
constexpr const char* prompt = "                           PRESS <Enter> TO CONTINUE";
}  // namespace

std::string unscramble(const std::string& stored) {
    std::string shown;
    shown.reserve(stored.size());
    for (char c : stored)
        shown += static_cast<char>(static_cast<unsigned char>(c) - noticeCodeOffset);
    return shown;
}

void maybeShow() {
    Step::current = 53000;
    Runtime::seedRandom(Runtime::secondsSinceMidnight());
    Step::current = 53010;
    const float drawn = Runtime::random();
    showForDraw(drawn);
}

// DOS wrote the blank and the line as two separate writes and cut the line
// at 78 characters, so that no line reaches column 80 and wraps.
void writeNoticeLine(std::string_view stored) {
    const std::string shown = unscramble(std::string(stored));
    Console::write(" ");
    Console::writeLine(std::string_view(shown).substr(0, shownWidth));
}

void showForDraw(float drawn) {
    Step::current = 53020;
    // Draw and limit are both single precision, so a draw of exactly 0.19
    // shows the notice.
    if (drawn > showLimit) return;
    Step::current = 53030;
    // Cleared in whatever colour is in force; at start that is 7 on 0.
    Console::clear();
    Step::current = 53040;
    Console::setColor(headingColor);
    Console::moveTo(3, 34);
    Console::writeLine(heading);
    Step::current = 53050;
    Console::setColor(textColor);
    Console::writeLine();
    Console::writeLine();
    for (std::size_t i = 0; i < lineCount; ++i) {
        Step::current = 53100 + static_cast<int>(i);
        writeNoticeLine(storedLines[i]);
    }
    Step::current = 53200;
    Console::setColor(headingColor);
    Console::writeLine();
    Console::writeLine();
    Console::writeLine(prompt);
    Step::current = 53210;
    Console::setColor(textColor);
    // Waits as the DOS original did, by asking for a key over and over;
    // here each empty poll sleeps in the console until input arrives.
    for (;;) {
        Step::current = 53300;
        const std::string key = Console::pollKey();
        if (key == PcKeys::key(PcKeys::esc)) {
            Step::current = 53310;
            Runtime::endProgram();
        }
        if (key == PcKeys::key(PcKeys::enter)) break;
        // Every other key, extended keys included, is dropped.
    }
    Step::current = 53999;
}

}  // namespace NoticeScreen
