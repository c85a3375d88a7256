#include "markup/parser.h"

#include "output/out-htm.h"

const Output *out = &htm;

namespace {
// Outside a rendering: an answer without a sink, which drops what is
// written and reads no request values.
Answer no_answer;
Answer *rendering = &no_answer;
} // namespace

Answer &out_answer() {
    return *rendering;
}

Answer *out_set_answer(Answer *a) {
    Answer *before = rendering == &no_answer ? nullptr : rendering;
    rendering = a ? a : &no_answer;
    return before;
}

OutAnswer::OutAnswer(Answer &a) : before(out_set_answer(&a)) {}

OutAnswer::~OutAnswer() {
    out_set_answer(before);
}

void xml_putc(char ch) {
    answer_xml_putc(*rendering, ch);
}

void xml_puts(const char *str) {
    answer_xml_puts(*rendering, str);
}

void xml_puts(std::string_view str) {
    answer_xml_puts(*rendering, str);
}
