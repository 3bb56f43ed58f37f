#include "ui/run_controller.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include "i18n/lang_manager.h"
#include "text/size_text.h"
#include "ui/results_model.h"

namespace qm {

// The engine logs from its run thread (and delivery happens there too); the lines wait here
// for the next tick.
class RunLog {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

namespace {

RunController::Clock monotonic_clock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

}  // namespace

RunController::RunController(ResultsModel* model, QObject* parent, Clock clock)
    : QObject(parent), model_(model), clock_(clock ? std::move(clock) : monotonic_clock()) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RunController::check_queue);
}

RunController::~RunController() = default;

void RunController::start(SearchConfig config, RunFn run_fn) {
    if (running_) return;
    model_->clear();
    queue_ = std::make_shared<ResultQueue>();
    log_ = std::make_shared<RunLog>();
    engine_ = std::make_shared<SearchEngine>(
        std::move(config), [log = log_](LogKind, const std::string& line) { log->add(line); }, queue_);
    running_ = true;
    rate_from_ms_ = -1;
    rate_.clear();
    // The thread holds its own reference, so neither a later start() nor the window's end can
    // pull the engine away from a run still going; the process does not wait for it.
    std::thread([engine = engine_, fn = std::move(run_fn)] {
        if (fn) fn(*engine);
        else engine->run();
    }).detach();
    timer_.start(kTickMs);
}

void RunController::stop() {
    if (engine_) engine_->stop_event.set();
}

QString RunController::with_rate(QString action, qint64 now) {
    // Files per second over the last second or more, from the counter the run keeps anyway: the
    // first status of a run has nothing to measure against and shows none.
    const std::int64_t scanned = engine_->stats.scanned.load();
    if (rate_from_ms_ < 0) {
        rate_from_ms_ = now;
        rate_from_scanned_ = scanned;
    } else if (now - rate_from_ms_ >= kRateMs) {
        rate_ = QString::fromStdString(LM().get("status_rate"))
                    .replace("{0}", QString::number((scanned - rate_from_scanned_) * 1000 / (now - rate_from_ms_)));
        rate_from_ms_ = now;
        rate_from_scanned_ = scanned;
    }
    return rate_.isEmpty() ? action : action + QStringLiteral("  ·  ") + rate_;
}

QString RunController::status_line(const Stats& stats) {
    // The engine counts a file as scanned before it can count it as found; reading in the same
    // order keeps the pair consistent while both move.
    const std::int64_t matched = stats.matched.load();
    const std::int64_t matched_size = stats.matched_size.load();
    const std::int64_t scanned = std::max(stats.scanned.load(), matched);
    const std::string text = LM().get("report_found") + ": " + std::to_string(matched) + " (" +
        text::size_text_whole_bytes(static_cast<double>(matched_size)) + ") / " + LM().get("report_scanned") + ": " +
        std::to_string(scanned);
    return QString::fromStdString(text);
}

void RunController::check_queue() {
    if (!running_ || !queue_) return;
    std::size_t found = 0;
    FoundRow row;
    bool finished = false;
    bool out_of_budget = false;
    QString summary;
    const qint64 began = clock_();
    // One message at a time, so that "finish" ends the tick without taking anything behind it.
    while (!finished) {
        if (clock_() - began >= kBudgetMs) {
            out_of_budget = true;
            break;
        }
        auto msg = queue_->try_pop();
        if (!msg) break;
        switch (msg->kind) {
            case ResultMessage::Kind::Found: {
                row.mtime = msg->value;
                row.member = std::move(msg->member);
                row.hits = std::move(msg->hits);
                // The size the run saw; looking at the disk again here would cost the window a
                // system call per row.
                row.size = msg->size;
                row.path = std::move(msg->text);
                // Stored at once, so that the budget sees what storing costs; shown below.
                model_->store(row);
                ++found;
                break;
            }
            case ResultMessage::Kind::Stats:
                emit status(status_line(engine_->stats), with_rate(QString::fromStdString(msg->text), began));
                break;
            case ResultMessage::Kind::Progress: {
                QString action;
                if (!msg->text.empty()) {
                    char pct[32];
                    std::snprintf(pct, sizeof pct, "%.1f", msg->value);
                    action = QString::fromStdString(LM().get("status_copying"))
                                 .replace("{0}", QString::fromStdString(msg->text))
                                 .replace("{1}", QString::fromLatin1(pct));
                }
                emit progress_update(msg->value, action);
                break;
            }
            case ResultMessage::Kind::Skipped: emit skipped(QString::fromStdString(msg->text), msg->reason); break;
            case ResultMessage::Kind::Finish:
                finished = true;
                summary = QString::fromStdString(msg->text);
                break;
        }
    }
    if (found) {
        model_->show_stored();
        emit rows_prepended();
    }
    // Taken after the queue: every line logged before "finish" (delivery included) is shown
    // before the run ends.
    if (std::vector<std::string> lines = log_->take(); !lines.empty()) {
        QStringList out;
        for (const std::string& l : lines) out << QString::fromStdString(l);
        emit log_lines(out);
    }
    if (finished) {
        running_ = false;
        // A stopped run's summary counts only what it saw before the stop: say so, or it reads
        // as the whole answer.
        emit done(summary, QString::fromStdString(LM().get(stopped() ? "status_stopped" : "status_done")));
    } else {
        timer_.start(out_of_budget ? 0 : kTickMs);
    }
    emit ticked();
}

}  // namespace qm
