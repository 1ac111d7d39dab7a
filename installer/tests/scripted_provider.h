/*
 * Stands in for a person at the prompts: text questions use up the scripted answers from the
 * front, while yes/no and choice questions return the same preset number. Arguments are recorded
 * as the calls arrive, so a test fills in the answers first, runs the code, then inspects the
 * records.
 */
#pragma once
// An input provider that answers from a script and keeps what it was asked.

#include <cstdio>
#include <string>
#include <vector>

#include "input_provider.h"

// Answers from a script and keeps what it was asked.
class ScriptedProvider : public InputProvider {
 public:
  bool init() override { return true; }
  bool askText(const char*, char* answer, int size, const char* current, const char* fallback, bool echo) override {
    echoes.push_back(echo);
    currents.push_back(std::string(current) + "|" + fallback);
    // An empty script counts as a failed question; the question is already recorded by then and
    // the caller's buffer stays untouched.
    if (texts.empty()) return false;
    // An answer longer than size - 1 characters is cut, and the buffer still ends in a NUL.
    std::snprintf(answer, size_t(size), "%s", texts.front().c_str());
    texts.erase(texts.begin());
    return true;
  }
  int askYesNo(const char*, int defaultAnswer, const char* first, const char* second, bool, bool) override {
    yesNo.push_back(std::to_string(defaultAnswer) + " " + first + "/" + second);
    return answer;
  }
  int askChoice(const char*, int current, const std::vector<std::string>& items, const std::vector<bool>& enabled) override {
    choiceCurrent = current;
    choiceItems = items;
    choiceEnabled = enabled;
    return answer;
  }
  void showText(const char* text) override { shown.push_back(text); }
  bool reportResult(bool) override { return true; }
  bool isInteractive() const override { return interactive; }
  void waitForEnter(const char* prompt) override { prompts.push_back(prompt); }
  void abort() override { ++aborts; }

  std::vector<std::string> texts;
  int answer = 1;
  bool interactive = true;
  std::vector<bool> echoes;
  std::vector<std::string> currents;
  std::vector<std::string> yesNo;
  // Keeps -2 until the first askChoice() call.
  int choiceCurrent = -2;
  std::vector<std::string> choiceItems;
  std::vector<bool> choiceEnabled;
  std::vector<std::string> shown;
  std::vector<std::string> prompts;
  int aborts = 0;
};
