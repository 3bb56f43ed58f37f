#include "request/boolean_query.h"

#include <algorithm>

namespace qm::request {

namespace {

struct Token {
    enum class Kind { kWord, kPhrase, kAnd, kOr, kNot, kOpen, kClose, kEnd } kind;
    std::string text;
    std::size_t at = 0;  // byte offset in the query
};

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::variant<ParsedQuery, QueryFault> parse() {
        if (!tokenize()) return fault_;
        if (!disjunction()) return fault_;
        if (peek().kind != Token::Kind::kEnd) {
            // Only a closing parenthesis without its opening one can stop the grammar early.
            fail(QueryFault::Kind::kUnmatchedParen, peek().at);
            return fault_;
        }
        return std::move(out_);
    }

private:
    bool tokenize() {
        for (std::size_t i = 0; i < text_.size();) {
            const char c = text_[i];
            if (space(c)) {
                ++i;
            } else if (c == '(' || c == ')') {
                tokens_.push_back({c == '(' ? Token::Kind::kOpen : Token::Kind::kClose, {}, i});
                ++i;
            } else if (c == '"') {
                const std::size_t start = i++;
                std::string phrase;
                bool closed = false;
                while (i < text_.size()) {
                    if (text_[i] == '\\' && i + 1 < text_.size() && (text_[i + 1] == '"' || text_[i + 1] == '\\')) {
                        phrase += text_[i + 1];
                        i += 2;
                    } else if (text_[i] == '"') {
                        closed = true;
                        ++i;
                        break;
                    } else {
                        phrase += text_[i++];
                    }
                }
                if (!closed) return fail(QueryFault::Kind::kUnclosedQuote, start);
                // An empty phrase is in every file: no term at all.
                if (phrase.empty()) return fail(QueryFault::Kind::kTermExpected, start);
                tokens_.push_back({Token::Kind::kPhrase, std::move(phrase), start});
            } else {
                const std::size_t start = i;
                while (i < text_.size() && !space(text_[i]) && text_[i] != '(' && text_[i] != ')' && text_[i] != '"')
                    ++i;
                std::string word(text_.substr(start, i - start));
                Token::Kind kind = word == "AND" ? Token::Kind::kAnd
                    : word == "OR"               ? Token::Kind::kOr
                    : word == "NOT"              ? Token::Kind::kNot
                                                 : Token::Kind::kWord;
                tokens_.push_back({kind, std::move(word), start});
            }
        }
        tokens_.push_back({Token::Kind::kEnd, {}, text_.size()});
        return true;
    }

    const Token& peek() const { return tokens_[next_]; }

    bool disjunction() {
        if (!conjunction()) return false;
        while (peek().kind == Token::Kind::kOr) {
            ++next_;
            if (!conjunction()) return false;
            emit(ContentQuery::Op::kOr);
        }
        return true;
    }

    bool conjunction() {
        if (!negation()) return false;
        for (;;) {
            const Token::Kind k = peek().kind;
            if (k == Token::Kind::kAnd) ++next_;
            else if (k != Token::Kind::kWord && k != Token::Kind::kPhrase && k != Token::Kind::kNot &&
                     k != Token::Kind::kOpen)
                return true;
            if (!negation()) return false;
            emit(ContentQuery::Op::kAnd);
        }
    }

    bool negation() {
        if (peek().kind == Token::Kind::kNot) {
            if (++depth_ > kMaxDepth) return fail(QueryFault::Kind::kTermExpected, peek().at);
            ++next_;
            if (!negation()) return false;
            emit(ContentQuery::Op::kNot);
            --depth_;
            return true;
        }
        return primary();
    }

    bool primary() {
        const Token& t = peek();
        switch (t.kind) {
            case Token::Kind::kWord:
            case Token::Kind::kPhrase: {
                ++next_;
                auto found = std::find(out_.terms.begin(), out_.terms.end(), t.text);
                const auto index = static_cast<std::size_t>(found - out_.terms.begin());
                if (found == out_.terms.end()) out_.terms.push_back(t.text);
                out_.query.program.push_back({ContentQuery::Op::kTerm, index});
                return true;
            }
            case Token::Kind::kOpen: {
                const std::size_t open = t.at;
                ++next_;
                // Nesting deep enough to exhaust the stack is no query anyone writes.
                if (++depth_ > kMaxDepth) return fail(QueryFault::Kind::kUnmatchedParen, open);
                if (!disjunction()) return false;
                --depth_;
                if (peek().kind != Token::Kind::kClose) return fail(QueryFault::Kind::kUnmatchedParen, open);
                ++next_;
                return true;
            }
            default: return fail(QueryFault::Kind::kTermExpected, t.at);
        }
    }

    void emit(ContentQuery::Op op) { out_.query.program.push_back({op, 0}); }

    // The fault at byte `at`, told as a character from 1.
    bool fail(QueryFault::Kind kind, std::size_t at) {
        std::size_t chars = 1;
        for (std::size_t i = 0; i < at && i < text_.size(); ++i)
            chars += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
        fault_ = {kind, chars};
        return false;
    }

    std::string_view text_;
    std::vector<Token> tokens_;
    std::size_t next_ = 0;
    static constexpr std::size_t kMaxDepth = 500;
    std::size_t depth_ = 0;
    ParsedQuery out_;
    QueryFault fault_{QueryFault::Kind::kTermExpected, 1};
};

}  // namespace

std::variant<ParsedQuery, QueryFault> parse_query(std::string_view text) { return Parser(text).parse(); }

}  // namespace qm::request
