/*
 * Stands in for the dialogs, shell actions and link opening that views ask for, so a test can
 * steer them without real windows. The five path dialogs share one route: each reduces its options
 * to a Request and hands it to ask(), which takes a scripted answer or parks the callback.
 * Confirmations follow the same pattern with a script and a queue of their own, and a parked one
 * can also be withdrawn. A parked callback leaves its queue before it runs, so it may open another
 * dialog itself.
 */
#pragma once

// Fakes of the view seams: the dialog service answers from a script, the shell actions and the URL
// opener record what they were asked.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/Executor.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/ShellActions.hpp"

namespace veltro::testing {

// Set `result` to false beforehand to act out a failed open; the URL is recorded either way.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return result;
    }
    std::vector<std::string> opened;
    bool result = true;
};

class FakeShellActions final : public ShellActions {
public:
    void showMixerWindow() override { ++mixerWindowShown; }
    void quitApplication() override { ++quitRequested; }
    int mixerWindowShown = 0;
    int quitRequested = 0;
};

// Each request is recorded. A scripted answer (paths or a cancel; confirmed or not) answers it on the
// next executor turn; without one it waits until the test calls answer()/answerConfirm().
class FakeDialogService final : public DialogService {
public:
    enum class Kind { OpenFile, OpenFilesAndFolders, OpenFolder, SaveFile, SaveFolder, Confirm };
    struct Request {
        Kind kind;
        std::string title;
        std::string message;
        std::filesystem::path startFolder;
        std::string proposedName;
    };

    explicit FakeDialogService(Executor& executor) : executor_(executor) {}

    void openFile(QWidget*, OpenFile r, PathsCallback done) override {
        ask({Kind::OpenFile, r.title, r.message, r.startFolder, {}}, std::move(done));
    }
    void openFilesAndFolders(QWidget*, OpenFilesAndFolders r, PathsCallback done) override {
        ask({Kind::OpenFilesAndFolders, r.title, r.message, r.startFolder, {}}, std::move(done));
    }
    void openFolder(QWidget*, OpenFolder r, PathsCallback done) override {
        ask({Kind::OpenFolder, r.title, r.message, r.startFolder, {}}, std::move(done));
    }
    void saveFile(QWidget*, SaveFile r, PathsCallback done) override {
        ask({Kind::SaveFile, r.title, {}, r.startFolder, r.proposedName}, std::move(done));
    }
    void saveFolder(QWidget*, SaveFolder r, PathsCallback done) override {
        ask({Kind::SaveFolder, r.title, {}, r.startFolder, r.proposedName}, std::move(done));
    }
    void confirm(QWidget*, Confirm r, ConfirmCallback done) override {
        requests.push_back({Kind::Confirm, r.title, r.message, {}, {}});
        if (!scriptedConfirms.empty()) {
            const bool answer = scriptedConfirms.front();
            scriptedConfirms.pop_front();
            // Posting keeps the callback out of the confirm() call, so the caller has finished its
            // own step before it hears the answer. A question answered here is not registered for
            // withdrawal.
            executor_.post([done = std::move(done), answer]() { done(answer); });
            return;
        }
        // A withdrawn question answers as turned down, as the real one closes.
        const std::uint64_t id = ++lastConfirm_;
        auto waiting = std::make_shared<WaitingConfirm>(WaitingConfirm{id, std::move(done), {}});
        if (r.withdrawWhen)
            waiting->withdrawal = r.withdrawWhen([this, id] {
                // The entry is looked up by id because its place in the queue shifts as older
                // questions are answered. If answerConfirm() took this one first, nothing is found
                // and the callback does not run a second time.
                const auto at = std::find_if(waitingConfirms_.begin(), waitingConfirms_.end(),
                                             [id](const auto& w) { return w->id == id; });
                if (at == waitingConfirms_.end()) return;
                // Holds the entry past the erase, so the callback and the connection stored in it
                // live until done() has returned.
                const std::shared_ptr<WaitingConfirm> gone = *at;
                waitingConfirms_.erase(at);
                ++withdrawn;
                gone->done(false);
            });
        waitingConfirms_.push_back(std::move(waiting));
    }

    // Answers the oldest waiting request.
    void answer(Paths paths) {
        if (waitingPaths_.empty()) throw std::logic_error("no dialog is waiting for paths");
        // The callback is moved out and its slot removed before the call, so a dialog it opens
        // joins a queue that is already up to date.
        auto done = std::move(waitingPaths_.front());
        waitingPaths_.pop_front();
        done(std::move(paths));
    }
    void answerConfirm(bool confirmed) {
        if (waitingConfirms_.empty()) throw std::logic_error("no confirmation is waiting");
        const std::shared_ptr<WaitingConfirm> waiting = waitingConfirms_.front();
        waitingConfirms_.pop_front();
        waiting->done(confirmed);
    }
    // Scripted answers that are posted but have not run yet are not counted.
    std::size_t waiting() const { return waitingPaths_.size() + waitingConfirms_.size(); }

    std::vector<Request> requests;
    // Used from the front by whichever path dialog comes next, whatever its kind. With one entry
    // here and two openFile() calls, the first takes it and the second waits, so waiting() gives
    // 1.
    std::deque<Paths> scriptedPaths;
    std::deque<bool> scriptedConfirms;
    // Confirmations withdrawn because what they asked about went.
    int withdrawn = 0;

private:
    void ask(Request request, PathsCallback done) {
        requests.push_back(std::move(request));
        if (!scriptedPaths.empty()) {
            auto answer = std::move(scriptedPaths.front());
            scriptedPaths.pop_front();
            executor_.post([done = std::move(done), answer = std::move(answer)]() { done(answer); });
        } else {
            waitingPaths_.push_back(std::move(done));
        }
    }

    struct WaitingConfirm {
        std::uint64_t id;
        ConfirmCallback done;
        Connection withdrawal;
    };

    // Borrowed: the executor must outlive this fake.
    Executor& executor_;
    std::deque<PathsCallback> waitingPaths_;
    std::deque<std::shared_ptr<WaitingConfirm>> waitingConfirms_;
    std::uint64_t lastConfirm_ = 0;
};

}  // namespace veltro::testing
