#include "input_provider.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "console_interrupt.h"
#include "kutils/documents/pxml.h"

namespace {

// Copies at most size - 1 bytes and terminates.
void copyCut(char* buffer, int size, const std::string& text) {
  if (!buffer || size < 1) return;
  const size_t length = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

bool empty(const char* text) { return !text || !*text; }

// Terminal input without echo and without line editing, restored on leaving.
class HiddenInput {
 public:
  explicit HiddenInput(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~HiddenInput() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

User::User(bool uninstall, int in, FILE* out) : uninstall_(uninstall), in_(in), out_(out) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

User::~User() {
  for (const int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

void User::print(const std::string& text) { std::fputs(text.c_str(), out_); }

std::optional<char> User::readByte() {
  for (;;) {
    if (closed_.load()) return std::nullopt;
    pollfd fds[3] = {{in_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {ConsoleInterrupt::descriptor(), POLLIN, 0}};
    const int ready = poll(fds, 3, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (closed_.load() || (fds[1].revents & POLLIN)) return std::nullopt;
    // A console event is handled here, on the reading thread; it may close
    // the input.
    if (fds[2].revents & POLLIN) {
      if (ConsoleInterrupt::take() && interruptHandler_) interruptHandler_();
      continue;
    }
    char c = 0;
    const ssize_t got = read(in_, &c, 1);
    if (got == 1) return c;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The end of the input closes it for good.
    closed_.store(1);
    return std::nullopt;
  }
}

std::optional<std::string> User::readLine(int limit) {
  std::fflush(out_);
  std::string line;
  while (static_cast<int>(line.size()) < limit - 1) {
    const std::optional<char> c = readByte();
    if (!c) return std::nullopt;
    if (*c == '\n') break;
    line.push_back(*c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Reads with echo already switched off by the caller.
std::optional<std::string> User::readHidden(int limit) {
  std::fflush(out_);
  std::string text;
  while (static_cast<int>(text.size()) < limit - 1) {
    const std::optional<char> c = readByte();
    if (!c) return std::nullopt;
    if (*c == 8 || *c == 127) {
      if (!text.empty()) text.pop_back();
      continue;
    }
    if (*c == 3 || *c == 10 || *c == 13 || *c == 26 || *c == 27) break;
    text.push_back(*c);
  }
  print("\n");
  return text;
}

bool User::askText(const char* question, char* answer, int size, const char* current, const char* fallback,
                   bool echo) {
  // Echo goes off before the question is shown: keys typed as soon as it
  // appears are never echoed.
  std::optional<HiddenInput> hidden;
  if (!echo) hidden.emplace(in_);
  print(question ? question : "");
  char hint[1600];
  if (!empty(current)) {
    std::snprintf(hint, sizeof hint, " [%s]:", current);
  } else if (!empty(fallback)) {
    std::snprintf(hint, sizeof hint, " [%s]:", fallback);
  } else {
    std::snprintf(hint, sizeof hint, ":");
  }
  print(hint);
  const std::optional<std::string> line = echo ? readLine(size) : readHidden(size);
  if (!line) return false;
  std::string text = *line;
  if (text.empty()) text = !empty(current) ? current : !empty(fallback) ? fallback : "";
  copyCut(answer, size, text);
  return true;
}

int User::askYesNo(const char* question, int defaultAnswer, const char* first, const char* second,
                   bool caseSensitive, bool prefix) {
  const std::string answers[2] = {first ? first : "", second ? second : ""};
  char choices[600];
  if (defaultAnswer == 0) {
    std::snprintf(choices, sizeof choices, "[%s] or %s", answers[0].c_str(), answers[1].c_str());
  } else if (defaultAnswer == 1) {
    std::snprintf(choices, sizeof choices, "%s or [%s]", answers[0].c_str(), answers[1].c_str());
  } else {
    std::snprintf(choices, sizeof choices, "%s or %s", answers[0].c_str(), answers[1].c_str());
  }
  print(std::string(question ? question : "") + " (" + choices + "): ");
  const auto matches = [&](const std::string& line, const std::string& answer) {
    if (!caseSensitive) return strcasecmp(line.c_str(), answer.c_str()) == 0;
    return prefix ? answer.compare(0, line.size(), line) == 0 : line == answer;
  };
  for (;;) {
    const std::optional<std::string> line = readLine(128);
    if (!line) return -1;
    if (line->empty()) {
      if (defaultAnswer == 0 || defaultAnswer == 1) return defaultAnswer;
      continue;
    }
    const bool one = matches(*line, answers[0]);
    const bool two = matches(*line, answers[1]);
    if (one != two) return one ? 0 : 1;
    char again[600];
    std::snprintf(again, sizeof again, "Please, answer with %s or %s: ", answers[0].c_str(), answers[1].c_str());
    print(again);
  }
}

int User::askChoice(const char* question, int current, const std::vector<std::string>& items,
                    const std::vector<bool>& enabled) {
  const int count = static_cast<int>(items.size());
  const auto isEnabled = [&](int index) {
    return index >= 0 && index < count && (static_cast<size_t>(index) >= enabled.size() || enabled[index]);
  };
  if (!isEnabled(current)) current = -1;
  print(std::string(question ? question : "") + "\n");
  char line[1200];
  for (int n = 0; n < count; ++n) {
    std::snprintf(line, sizeof line, "  %d) %s\n", n + 1, items[static_cast<size_t>(n)].c_str());
    print(line);
  }
  for (;;) {
    std::string prompt = "Enter your choice [1-" + std::to_string(count);
    if (current >= 0) prompt += ", default is " + std::to_string(current + 1);
    print(prompt + "]: ");
    const std::optional<std::string> answer = readLine(16);
    if (!answer) return -1;
    if (answer->empty()) {
      if (current >= 0) return current;
      continue;
    }
    char* end = nullptr;
    const long number = std::strtol(answer->c_str(), &end, 10);
    if (end == answer->c_str() || *end != '\0' || number < 1 || number > count) {
      std::snprintf(line, sizeof line, "Please, answer with a number (1 to %d)\n", count);
      print(line);
    } else if (!isEnabled(static_cast<int>(number) - 1)) {
      std::snprintf(line, sizeof line, "Choice %ld is disabled, choose something else!\n", number);
      print(line);
    } else {
      return static_cast<int>(number) - 1;
    }
  }
}

void User::showText(const char* text) {
  print(std::string(text ? text : "") + "\nPress Enter to continue...");
  readLine(5);
}

void User::waitForEnter(const char* prompt) {
  print(prompt ? prompt : "");
  readLine(5);
}

bool User::reportResult(bool) {
  if (!uninstall_ && !resultReported_) {
    resultReported_ = true;
    std::fflush(out_);
  }
  return true;
}

void User::abort() {
  // Once closed, input stays closed; the byte wakes a read that is waiting.
  if (closed_.exchange(1) == 0 && wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
  }
}

Automated::Automated(const std::string& configFile, bool uninstall, std::string legalAddress, FILE* out)
    : configFile_(configFile.substr(0, 1559)), uninstall_(uninstall), legalAddress_(std::move(legalAddress)),
      out_(out) {}

bool Automated::init() {
  if (!uninstall_) {
    std::fprintf(out_,
                 "By installing and using this software you accept its end-user licence agreement and privacy "
                 "policy.\nYou can read them when you run the installer with its wizard, or at %s.\nIf you do "
                 "not accept them, do not install and do not use the software.\n",
                 legalAddress_.empty() ? "the maker's web site" : legalAddress_.c_str());
  }
  if (configFile_.empty()) return true;
  std::error_code missing;
  if (!std::filesystem::exists(configFile_, missing)) {
    std::fprintf(out_, "The file \"%s\" does not exist! Please specify existing file!\n", configFile_.c_str());
    return false;
  }
  PXML config;
  const KUtils::ErrorCode error = config.ParseFileStrict(configFile_.c_str(), PXML::FlagsStrict);
  const char* notConfig = "The file \"%s\" is not a propper XML installation config file. The installation can not "
                          "continue!\n";
  if (error) {
    const char* text = error.head()->message;
    std::fprintf(out_, "Error parsing %s: %s\n", configFile_.c_str(), *text ? text : "unknown");
    std::fprintf(out_, notConfig, configFile_.c_str());
    return false;
  }
  if (config.findNextByName("DefValues", -1) < 0) {
    std::fprintf(out_, notConfig, configFile_.c_str());
    return false;
  }
  return true;
}

bool Automated::askText(const char*, char* answer, int size, const char* current, const char*, bool) {
  copyCut(answer, size, current ? current : "");
  return true;
}

void Automated::showText(const char* text) {
  std::fputs(text ? text : "", out_);
  std::fflush(out_);
}

bool Automated::reportResult(bool failed) {
  if (failed) {
    std::fprintf(out_, "The automatic %sinstaller has encountered an ERROR!\n", uninstall_ ? "un" : "");
  } else {
    std::fprintf(out_, "Automatic %sinstallation was successful!\n", uninstall_ ? "un" : "");
  }
  return true;
}

std::unique_ptr<InputProvider> makeInputProvider(const std::string& name, std::string legalAddress) {
  if (name == "uninstall") return std::make_unique<User>(true);
  if (name == "autoUninstall") return std::make_unique<Automated>(std::string(), true, std::move(legalAddress));
  if (name == "autoInstall") return std::make_unique<Automated>(std::string(), false, std::move(legalAddress));
  if (!name.empty()) return std::make_unique<Automated>(name, false, std::move(legalAddress));
  return std::make_unique<User>(false);
}
