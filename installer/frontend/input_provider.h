#pragma once
// Where the console front-end and its fields get their answers: a person at
// the console (`User`) or the values the installer variables already hold
// (`Automated`), so that unattended runs never block.

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InputProvider {
 public:
  virtual ~InputProvider() = default;
  // Whether the provider can be used.
  virtual bool init() = 0;
  // Writes the answer (at most size - 1 bytes) into `answer`; false when
  // input was closed.
  virtual bool askText(const char* question, char* answer, int size, const char* current, const char* fallback,
                       bool echo) = 0;
  // 0 for the first answer, 1 for the second, -1 when input was closed.
  // `defaultAnswer` 0 or 1 names a default; any other value none.
  virtual int askYesNo(const char* question, int defaultAnswer, const char* first, const char* second,
                       bool caseSensitive, bool prefix) = 0;
  // The chosen index from 0, -1 when input was closed.
  virtual int askChoice(const char* question, int current, const std::vector<std::string>& items,
                        const std::vector<bool>& enabled) = 0;
  virtual void showText(const char* text) = 0;
  virtual void waitForEnter(const char* /*prompt*/) {}
  virtual bool reportResult(bool failed) = 0;
  virtual void abort() {}
  // Called on the reading thread when console events arrived (and were
  // taken from their queue) while a question waited for input.
  virtual void setInterruptHandler(std::function<void()>) {}
  // Whether a repeated question can get a different answer.
  virtual bool isInteractive() const = 0;
};

// Asks the person at the console: prompts to `out`, answers read from the
// descriptor `in` (standard input by default). `abort`, from any thread,
// closes the input for good and wakes a read that is waiting.
class User final : public InputProvider {
 public:
  explicit User(bool uninstall, int in = 0, FILE* out = stdout);
  ~User() override;
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  bool init() override { return true; }
  bool askText(const char* question, char* answer, int size, const char* current, const char* fallback,
               bool echo) override;
  int askYesNo(const char* question, int defaultAnswer, const char* first, const char* second, bool caseSensitive,
               bool prefix) override;
  int askChoice(const char* question, int current, const std::vector<std::string>& items,
                const std::vector<bool>& enabled) override;
  void showText(const char* text) override;
  void waitForEnter(const char* prompt) override;
  bool reportResult(bool failed) override;
  void abort() override;
  void setInterruptHandler(std::function<void()> handler) override { interruptHandler_ = std::move(handler); }
  bool isInteractive() const override { return closed_.load() == 0; }

 private:
  // One byte of input; nothing once input is closed, at its end or aborted.
  std::optional<char> readByte();
  // A line of at most `limit` - 1 bytes without its LF; the rest of a longer
  // line stays for the next read. Nothing when input is closed.
  std::optional<std::string> readLine(int limit);
  // The same with echo off, which the caller has switched off.
  std::optional<std::string> readHidden(int limit);
  void print(const std::string& text);

  bool uninstall_;
  bool resultReported_ = false;
  std::atomic<int32_t> closed_{0};
  int in_;
  FILE* out_;
  int wake_[2] = {-1, -1};  // written by abort, so a waiting read returns
  std::function<void()> interruptHandler_;
};

// Answers every question from what the variables already hold.
class Automated final : public InputProvider {
 public:
  // `configFile` may be empty; `legalAddress` is where the licence texts can
  // be read (shown in the notice).
  Automated(const std::string& configFile, bool uninstall, std::string legalAddress = {}, FILE* out = stdout);

  bool init() override;
  bool askText(const char* question, char* answer, int size, const char* current, const char* fallback,
               bool echo) override;
  int askYesNo(const char*, int defaultAnswer, const char*, const char*, bool, bool) override {
    return defaultAnswer;
  }
  int askChoice(const char*, int current, const std::vector<std::string>&, const std::vector<bool>&) override {
    return current;
  }
  void showText(const char* text) override;
  bool reportResult(bool failed) override;
  bool isInteractive() const override { return false; }

 private:
  std::string configFile_;
  bool uninstall_;
  std::string legalAddress_;
  FILE* out_;
};

// The provider a front-end uses for `name`: "uninstall", "autoUninstall",
// "autoInstall", a configuration file path, or empty for a person at the
// console in install mode.
std::unique_ptr<InputProvider> makeInputProvider(const std::string& name, std::string legalAddress = {});
