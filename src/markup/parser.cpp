/*
 * Keeps the current driver and answer; OutAnswer scopes nest by restoring the previous answer.
 */
#include "markup/parser.h"

#include "output/out-htm.h"

const Output *out = &htm;

namespace {
Answer no_answer;
} // namespace

Answer *out_detail::rendering = &no_answer;

Answer *out_set_answer(Answer *a) {
    Answer *&rendering = out_detail::rendering;
    // The placeholder is reported as null, which sets it again when handed back.
    Answer *before = rendering == &no_answer ? nullptr : rendering;
    rendering = a ? a : &no_answer;
    return before;
}

OutAnswer::OutAnswer(Answer &a) : before(out_set_answer(&a)) {}

OutAnswer::~OutAnswer() {
    out_set_answer(before);
}
