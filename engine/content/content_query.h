// A Boolean query over a run's content terms: which terms a file must hold and which it must not,
// joined by AND, OR and NOT. Held as a program in postfix order, so that a file's answer is a
// short loop over a stack. The request module parses the query (request/boolean_query.h); the
// content test tells which terms occur. Plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

struct ContentQuery {
    enum class Op : std::uint8_t { kTerm, kAnd, kOr, kNot };
    struct Step {
        Op op;
        std::size_t term = 0;  // kTerm: the term's index in the run's terms
    };
    std::vector<Step> program;  // postfix: a term pushes, AND and OR pop two, NOT one

    // What a term is known to be while a file is read: it occurs, it does not, or not yet known.
    enum class Value : std::uint8_t { kFalse, kTrue, kUnknown };
    // The query's value where `known(i)` gives term i's (three-valued: a value that every way
    // the unknown terms could turn out agrees on is given; otherwise kUnknown).
    template <class Known>
    Value evaluate(Known known) const {
        std::vector<Value> stack;
        stack.reserve(program.size());
        for (const Step& s : program) {
            if (s.op == Op::kTerm) {
                stack.push_back(known(s.term));
                continue;
            }
            const Value b = stack.back();
            if (s.op == Op::kNot) {
                stack.back() = b == Value::kUnknown ? b : b == Value::kTrue ? Value::kFalse : Value::kTrue;
                continue;
            }
            stack.pop_back();
            const Value a = stack.back();
            const Value dominant = s.op == Op::kAnd ? Value::kFalse : Value::kTrue;
            if (a == dominant || b == dominant) stack.back() = dominant;
            else if (a == Value::kUnknown || b == Value::kUnknown) stack.back() = Value::kUnknown;
            else stack.back() = a;
        }
        return stack.empty() ? Value::kFalse : stack.back();
    }
};

}  // namespace qm
