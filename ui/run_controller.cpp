#include "ui/run_controller.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "i18n/lang_manager.h"
#include "ui/request_builder.h"
#include "ui/results_model.h"

namespace qm {

RunController::RunController(ResultsModel* model, QObject* parent) : QObject(parent), model_(model) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RunController::check_queue);
}

void RunController::start(SearchConfig config, RunFn run_fn) {
    if (running_) return;
    model_->clear();
    queue_ = std::make_shared<ResultQueue>();
    // The window keeps no log; the sink discards every line.
    engine_ = std::make_shared<SearchEngine>(
        std::move(config), [](const std::string&) {}, queue_);
    running_ = true;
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

QString RunController::status_line(const Stats& stats) {
    const std::string text = LM().get("report_found") + ": " + std::to_string(stats.matched.load()) + " (" +
        format_bytes(static_cast<double>(stats.matched_size.load())) + ") / " + LM().get("report_scanned") + ": " +
        std::to_string(stats.scanned.load());
    return QString::fromStdString(text);
}

void RunController::check_queue() {
    if (!running_ || !queue_) return;
    std::vector<FoundRow> batch;
    bool finished = false;
    QString summary;
    int handled = 0;
    // One message at a time, so that "finish" ends the tick without taking anything behind it.
    while (handled < kMaxPerTick) {
        auto msg = queue_->try_pop();
        if (!msg) break;
        switch (msg->kind) {
            case ResultMessage::Kind::Found: {
                FoundRow row;
                row.mtime = msg->value;
                row.archive_member = msg->archive_member;
                // The size the file has now; an archive member names no file on disk.
                if (!row.archive_member) {
                    if (auto st = SimpleEntry(msg->text, {}).stat()) row.size = static_cast<std::int64_t>(st->st_size);
                }
                row.path = std::move(msg->text);
                batch.push_back(std::move(row));
                break;
            }
            case ResultMessage::Kind::Stats:
                emit status(status_line(engine_->stats), QString::fromStdString(msg->text));
                break;
            case ResultMessage::Kind::Progress: {
                QString action;
                if (!msg->text.empty()) {
                    char pct[32];
                    std::snprintf(pct, sizeof pct, "%.1f", msg->value);
                    action = QStringLiteral("Copying: %1 (%2%)")
                                 .arg(QString::fromStdString(msg->text), QString::fromLatin1(pct));
                }
                emit progress_update(msg->value, action);
                break;
            }
            case ResultMessage::Kind::Skipped:
                emit skipped(QString::fromStdString(msg->text), QString::fromStdString(msg->reason));
                break;
            case ResultMessage::Kind::Finish:
                finished = true;
                summary = QString::fromStdString(msg->text);
                break;
        }
        if (finished) break;
        ++handled;
    }
    if (!batch.empty()) {
        model_->prepend_batch(std::move(batch));
        emit rows_prepended();
    }
    if (finished) {
        running_ = false;
        emit done(summary, QString::fromStdString(LM().get("status_done")));
    } else {
        timer_.start(kTickMs);
    }
    emit ticked();
}

}  // namespace qm
