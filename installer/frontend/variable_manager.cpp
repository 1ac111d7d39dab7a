#include "variable_manager.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "console_log.h"
#include "kutils/strings/cstring.h"

using KUtils::ErrorCode;

namespace {

constexpr const char* kHostAlias = "HostInstallation";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Drops every separator directly followed by another, keeping a leading pair.
std::string collapseInnerSeparators(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && isSeparator(text[i]) && i + 1 < text.size() && isSeparator(text[i + 1])) continue;
    out += text[i];
  }
  return out;
}

std::string cut(std::string_view text, size_t limit) { return std::string(text.substr(0, limit)); }

// A whole decimal integer with an optional sign.
bool parseInteger(std::string_view text, long long& value) {
  if (text.empty()) return false;
  size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    if (v < (1ll << 40)) v = v * 10 + (text[i] - '0');
  }
  value = text[0] == '-' ? -v : v;
  return true;
}

void copyBounded(const std::string& value, char* buffer, int size) {
  if (buffer != nullptr && size > 0) KUtils::strCopy(buffer, value.c_str(), size);
}

bool isReferenceStart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '/' || c == '?';
}

bool isDollarNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The condition language over an expanded text.
class ConditionParser {
 public:
  explicit ConditionParser(std::string_view text) : m_text(text) {}

  // 1, 0, or -1 when anything was wrong.
  int run() {
    const bool value = condition();
    return m_error ? -1 : value ? 1 : 0;
  }

 private:
  struct Operand {
    bool isString = false;
    std::string text;
    int32_t number = 0;
  };

  void skipBlanks() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
  }
  bool accept(char c) {
    skipBlanks();
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }

  bool condition() {
    bool value = group();
    while (accept(';')) value = group() || value;
    return value;
  }
  bool group() {
    bool value = comparison();
    while (accept(',')) value = comparison() && value;
    return value;
  }

  bool comparison() {
    Operand a;
    if (!operand(a)) return false;
    skipBlanks();
    std::string op;
    if (m_pos < m_text.size()) {
      const char c = m_text[m_pos];
      const char next = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : '\0';
      if (c == '=' || c == '!') {
        if (next != '=' && next != '~') {
          m_error = true;
          return false;
        }
        op = {c, next};
      } else if (c == '<' || c == '>') {
        op = next == '=' ? std::string{c, next} : std::string{c};
      }
    }
    if (op.empty()) return a.isString || a.number != 0;
    m_pos += op.size();
    Operand b;
    if (!operand(b)) return false;
    int order = 0;
    if (op == "=~" || op == "!~") {
      if (!a.isString || !b.isString) {
        m_error = true;
        return false;
      }
      const bool equal = a.text.size() == b.text.size() && strncasecmp(a.text.c_str(), b.text.c_str(), a.text.size()) == 0;
      return op == "=~" ? equal : !equal;
    }
    if (a.isString != b.isString) {
      m_error = true;
      return false;
    }
    if (a.isString) {
      const int c = std::memcmp(a.text.data(), b.text.data(), std::min(a.text.size(), b.text.size()));
      order = c != 0 ? c : a.text.size() < b.text.size() ? -1 : a.text.size() > b.text.size() ? 1 : 0;
    } else {
      order = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    }
    if (op == "==") return order == 0;
    if (op == "!=") return order != 0;
    if (op == "<") return order < 0;
    if (op == "<=") return order <= 0;
    if (op == ">") return order > 0;
    return order >= 0;
  }

  bool operand(Operand& out) {
    skipBlanks();
    if (m_pos >= m_text.size()) {
      m_error = true;
      return false;
    }
    const char c = m_text[m_pos];
    if (c == '\'') {
      ++m_pos;
      out.isString = true;
      while (m_pos < m_text.size() && m_text[m_pos] != '\'' && out.text.size() < VariableManager::kMaxName)
        out.text += m_text[m_pos++];
      if (m_pos < m_text.size() && m_text[m_pos] == '\'') ++m_pos;
      return true;
    }
    if (c == '(') {
      ++m_pos;
      const bool errorBefore = m_error;
      m_error = false;
      const bool value = condition();
      const bool inner = m_error;
      m_error = errorBefore || inner;
      accept(')');
      out.number = inner ? -1 : value ? 1 : 0;
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      out.number = number();
      return true;
    }
    m_error = true;
    return false;
  }

  // Decimal, octal (a leading 0) or hexadecimal (0x, at most 8 digits,
  // saturating at 2147483647); decimal and octal wrap in 32 bits.
  int32_t number() {
    uint32_t value = 0;
    if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X')) {
      m_pos += 2;
      int digits = 0;
      uint64_t hex = 0;
      while (m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos]))) {
        if (digits++ < 8) {
          const char d = m_text[m_pos];
          hex = hex * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10));
        }
        ++m_pos;
      }
      return hex > 2147483647u ? 2147483647 : int32_t(hex);
    }
    const uint32_t base = m_text[m_pos] == '0' ? 8 : 10;
    while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
      value = value * base + uint32_t(m_text[m_pos++] - '0');
    return int32_t(value);
  }

  std::string_view m_text;
  size_t m_pos = 0;
  bool m_error = false;
};

}  // namespace

void VariableManager::warn(const char* format, ...) {
  if (m_logger == nullptr) return;
  char stack[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(stack, sizeof stack, format, args);
  va_end(args);
  if (n >= 0 && size_t(n) < sizeof stack) {
    m_logger->print("%s", stack);
    return;
  }
  std::string whole(size_t(n > 0 ? n : 0) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(whole.data(), whole.size(), format, args);
  va_end(args);
  m_logger->print("%s", whole.c_str());
}

ErrorCode VariableManager::init(const char* alias, PredefinedVariablesCallback* provider, PConsole* logger) {
  if (alias == nullptr || *alias == '\0')
    return ErrorCode("VariableManager::init", -1, "Failed because variable manager's alias is nullptr or empty");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_alias = KUtils::CharString(alias);
  m_provider = provider;
  m_logger = logger;
  return {};
}

ErrorCode VariableManager::addEmbeddedVariableManager(VariableManager* manager) {
  static constexpr const char* kWhere = "VariableManager::addEmbeddedVariableManager";
  if (manager == nullptr || manager->m_alias.length() == 0)
    return ErrorCode(kWhere, -1, "Failed adding an embedded variable manager, because it has empty alias");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const VariableManager* m : m_embedded) {
    if (m == manager || std::strcmp(m->m_alias.ptr(), manager->m_alias.ptr()) == 0)
      return ErrorCode(kWhere, -1,
                       "Failed adding an embedded variable manager, because a manager with the same alias already embedded");
  }
  m_embedded.push_back(manager);
  return {};
}

void VariableManager::assign(const VariableManager& other, PredefinedVariablesCallback* provider, PConsole* logger) {
  std::vector<VariableEntry> entries;
  other.copyVariables(entries);
  std::unordered_set<std::string> secrets;
  {
    std::lock_guard<std::recursive_mutex> otherLock(other.m_lock);
    secrets = other.m_secretNames;
  }
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_alias = other.m_alias;
  m_secretNames = std::move(secrets);
  m_entries = std::move(entries);
  m_index.clear();
  for (size_t i = 0; i < m_entries.size(); ++i) m_index[m_entries[i].name] = i;
  m_provider = provider;
  m_logger = logger;
}

void VariableManager::copyVariables(std::vector<VariableEntry>& table) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  table = m_entries;
}

VariableManager* VariableManager::embedded(std::string_view alias) const {
  for (VariableManager* m : m_embedded)
    if (m->m_alias.ptr() && alias == m->m_alias.ptr()) return m;
  return nullptr;
}

int VariableManager::lookup(std::string_view name, std::string& value, VariableEntry* entry) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  value.clear();
  if (name.empty()) return kNotFound;
  if (name[0] == '?') {
    if (name.size() == 1) return kNotFound;
    std::string tested;
    const int result = lookup(name.substr(1), tested, nullptr);
    value = result != kNotFound && !tested.empty() ? "1" : "0";
    return kComputed;
  }
  if (name.find(':') != std::string_view::npos) return lookupSubstring(name, value, entry);
  const size_t slash = name.find('/');
  if (slash != std::string_view::npos && slash > 0 && slash + 1 < name.size()) {
    if (VariableManager* other = embedded(name.substr(0, slash))) {
      const int result = other->lookup(name.substr(slash + 1), value, entry);
      if (result != kNotFound) return kFoundEmbedded;
    }
  }
  return ownLookup(name, value, entry);
}

int VariableManager::ownLookup(std::string_view name, std::string& value, VariableEntry* entry) {
  if (name[0] == '$') {
    const std::string variable(name.substr(1));
    if (const char* text = std::getenv(variable.c_str())) {
      value = text;
      return kComputed;
    }
    value.clear();
    warn("WARNING: Environment variable \"%s\" is not defined!", variable.c_str());
    return kNotFound;
  }
  const std::string key(name);
  if (m_provider != nullptr) {
    std::string computed;
    const int result = m_provider->getPredefinedVariable(key.c_str(), computed);
    if (result != kNotFound) {
      value = computed;
      return result;
    }
  }
  const auto it = m_index.find(key);
  if (it == m_index.end()) return kNotFound;
  const VariableEntry& stored = m_entries[it->second];
  value = stored.value.ptr() ? stored.value.ptr() : "";
  if (entry) *entry = stored;
  return kFoundStored;
}

int VariableManager::lookupSubstring(std::string_view name, std::string& value, VariableEntry* entry) {
  const size_t colon = name.find(':');
  const std::string_view modifiers = name.substr(colon + 1);
  const size_t second = modifiers.find(':');
  const std::string_view startPart = modifiers.substr(0, second);
  const std::string_view lengthPart = second == std::string_view::npos ? std::string_view() : modifiers.substr(second + 1);
  const int result = lookup(name.substr(0, colon), value, entry);
  if (result == kNotFound) return result;
  const size_t length = value.size();
  const std::string whole(name);
  size_t start = 0;
  long long n = 0;
  if (startPart.empty()) {
    start = 0;
  } else if (startPart[0] == '#') {
    const size_t found = value.find(startPart.substr(1));
    start = found == std::string::npos ? 0 : found + startPart.size() - 1;
  } else if (parseInteger(startPart, n)) {
    // A negative start never reaches before the value.
    start = n < 0 ? 0 : size_t(std::min<long long>(n, (long long)length));
  } else {
    warn("WARNING: Invalid modifier used for substring of a variable: [%s]", whole.c_str());
  }
  size_t end = length;
  if (lengthPart.empty()) {
    // the rest of the value
  } else if (lengthPart[0] == '#') {
    const size_t found = value.find(lengthPart.substr(1), start);
    if (found != std::string::npos) end = found;
  } else if (parseInteger(lengthPart, n)) {
    if (n < 0)
      end = start;
    else if ((long long)start + n < (long long)end)
      end = start + size_t(n);
  } else {
    warn("WARNING: Invalid modifier used for length of a substring of variable: [%s]", whole.c_str());
  }
  value = end > start ? value.substr(start, end - start) : std::string();
  return result;
}

int VariableManager::getVariable(const char* name, char* buffer, int size) {
  // A test without room for its answer looks nothing up.
  if (name && name[0] == '?' && name[1] != '\0' && (buffer == nullptr || size < 2)) return kComputed;
  std::string value;
  const int result = lookup(name ? name : "", value, nullptr);
  copyBounded(value, buffer, size);
  return result;
}

int VariableManager::getVariableString(const char* name, KUtils::CharString& result) {
  std::string value;
  const int found = lookup(name ? name : "", value, nullptr);
  // Computed values come through a fixed buffer and are cut like there.
  if (found == kComputed) value = cut(value, kMaxComputedValue);
  result = KUtils::CharString(value.c_str());
  return found;
}

int VariableManager::getDefaultValue(const char* name, char* buffer, int size) {
  std::string value;
  VariableEntry entry;
  const int result = lookup(name ? name : "", value, &entry);
  copyBounded(isStored(result) ? entry.defaultValue : value, buffer, size);
  return result;
}

int VariableManager::defineVariable(const char* name, const char* value, const char* definition, uint32_t flags,
                                    const char* defaultValue) {
  if (name == nullptr || *name == '\0') return -1;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const std::string_view full(name);
  const size_t slash = full.find('/');
  if (slash != std::string_view::npos && slash > 0 && slash + 1 < full.size()) {
    if (VariableManager* other = embedded(full.substr(0, slash))) {
      const std::string rest(full.substr(slash + 1));
      return other->defineVariable(rest.c_str(), value, definition, flags, defaultValue);
    }
  }
  if (name[0] == '$') {
    const char* text = value ? value : defaultValue ? defaultValue : "";
    setenv(name + 1, text, 1);
    return -1;
  }
  std::string current;
  VariableEntry entry;
  const int found = lookup(full, current, &entry);
  if (found == kComputed || found == kFoundEmbedded) return -1;
  // Only an entry of exactly this name is changed; a substring form of a
  // stored name is a new name.
  const bool stored = found == kFoundStored && m_index.count(cut(full, kMaxName)) != 0;
  if (!stored) entry = VariableEntry{};
  entry.name = cut(full, kMaxName);
  if (defaultValue)
    entry.defaultValue = cut(defaultValue, kMaxDefinition);
  if (value)
    entry.value = KUtils::CharString(value);
  else if (!stored)
    entry.value = KUtils::CharString(entry.defaultValue.c_str());
  if (definition) entry.definition = cut(definition, kMaxDefinition);
  const uint32_t chosen = (stored && (flags & kKeepFlags)) ? entry.flags : flags;
  if (!(chosen & kVerbatim)) {
    entry.defaultValue = collapseInnerSeparators(entry.defaultValue);
    entry.definition = collapseInnerSeparators(entry.definition);
    entry.value = KUtils::CharString(collapseInnerSeparators(entry.value.ptr() ? entry.value.ptr() : "").c_str());
  }
  const uint32_t secret = m_secretNames.count(entry.name) ? kSecret : 0;
  if (!stored) {
    entry.flags = (flags & ~kKeepFlags) | secret;
    m_index[entry.name] = m_entries.size();
    m_entries.push_back(entry);
    return 0;
  }
  entry.flags = (((chosen & ~kRecalculate) | (flags & kRecalculate)) & ~kKeepFlags) | secret;
  m_entries[m_index[entry.name]] = entry;
  recalculateVariables(&entry);
  return 0;
}

void VariableManager::markSecret(const char* name) {
  if (name == nullptr || *name == '\0') return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const std::string key = cut(name, kMaxName);
  m_secretNames.insert(key);
  if (const auto it = m_index.find(key); it != m_index.end()) m_entries[it->second].flags |= kSecret;
}

int VariableManager::setFromAssignment(const char* text) {
  if (text == nullptr) return -1;
  const std::string_view t(text);
  auto between = [&](char open, char close, std::string& out) {
    const size_t a = t.find(open);
    const size_t b = t.rfind(close);
    const size_t from = a == std::string_view::npos ? 0 : a + 1;
    const size_t to = b == std::string_view::npos ? t.size() : b;
    if (a != std::string_view::npos && b != std::string_view::npos && b < a) return false;
    out = to > from ? std::string(t.substr(from, to - from)) : std::string();
    return true;
  };
  std::string name, value;
  if (!between('[', ']', name) || !between('\'', '\'', value)) return -1;
  return setVariable(cut(name, kMaxName).c_str(), cut(value, kMaxComputedValue).c_str());
}

int VariableManager::resetVariable(const char* name, int mode) {
  if (name == nullptr || *name == '\0') return -1;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const auto it = m_index.find(name);
  if (it != m_index.end()) {
    VariableEntry& entry = m_entries[it->second];
    if (mode == 2) {
      entry.value = KUtils::CharString(entry.defaultValue.c_str());
    } else {
      std::string expanded;
      if (expandDollar(entry.definition, expanded)) entry.value = KUtils::CharString(expanded.c_str());
      entry.flags = mode == 1 ? (entry.flags | kRecalculate) : (entry.flags & ~kRecalculate);
    }
    return 0;
  }
  const std::string_view full(name);
  const size_t slash = full.find('/');
  if (slash != std::string_view::npos && slash > 0 && slash + 1 < full.size()) {
    if (VariableManager* other = embedded(full.substr(0, slash)))
      return other->resetVariable(std::string(full.substr(slash + 1)).c_str(), mode);
  }
  return -1;
}

void VariableManager::setAutoRefresh(bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_autoRefresh = on;
}

void VariableManager::recalculateVariables(const VariableEntry* changed) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_autoRefresh) return;
  std::vector<size_t> order;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if ((m_entries[i].flags & kRecalculate) && !(changed && m_entries[i].name == changed->name)) order.push_back(i);
  }
  auto refersTo = [&](size_t k, size_t l) {
    return k != l && m_entries[k].definition.find("$" + m_entries[l].name) != std::string::npos;
  };
  for (size_t p = 0; p < order.size(); ++p)
    for (size_t q = p + 1; q < order.size(); ++q)
      if (refersTo(order[p], order[q])) std::swap(order[p], order[q]);
  for (size_t i : order) {
    std::string expanded;
    if (expandDollar(m_entries[i].definition, expanded) && expanded.size() <= kMaxDefinition)
      m_entries[i].value = KUtils::CharString(expanded.c_str());
  }
}

std::string VariableManager::expand(std::string_view expression, bool failOnUndefined, bool& failed) {
  failed = false;
  std::string out;
  for (size_t i = 0; i < expression.size(); ++i) {
    const char c = expression[i];
    const bool last = i + 1 == expression.size();
    if (c != '[' || !(last || isReferenceStart(expression[i + 1]))) {
      out += c;
      continue;
    }
    const size_t close = expression.find(']', i + 1);
    const size_t end = close == std::string_view::npos ? expression.size() : close;
    std::string name(expression.substr(i + 1, end - i - 1));
    const std::string whole(expression);
    if (name.size() > kMaxName) {
      name.resize(kMaxName);
      warn("WARNING: Variable [%s] is too long in the expression \"%s\"", name.c_str(), whole.c_str());
    }
    std::string value;
    if (lookup(name, value, nullptr) == kNotFound) {
      warn("WARNING: Variable [%s] is not initialized in the expression: \"%s\"", name.c_str(), whole.c_str());
      if (failOnUndefined) {
        failed = true;
        return {};
      }
      out += "[" + name + "]";
    } else {
      out += cut(value, kMaxExpansionValue);
    }
    i = end;  // behind the ']'
  }
  return out;
}

int VariableManager::expandExpression(const char* expression, char* buffer, int size, bool failOnUndefined) {
  if (expression == nullptr || *expression == '\0') {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  bool failed = false;
  const std::string out = expand(expression, failOnUndefined, failed);
  if (failed) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  copyBounded(out, buffer, size);
  return int(std::min<size_t>(out.size() + 1, INT32_MAX));
}

int VariableManager::expandToString(const char* expression, KUtils::CharString& result, bool failOnUndefined) {
  if (expression == nullptr || *expression == '\0') return 0;
  bool failed = false;
  const std::string out = expand(expression, failOnUndefined, failed);
  if (failed) return 0;  // the string stays as it was
  result = KUtils::CharString(out.c_str());
  return int(out.size() + 1);
}

bool VariableManager::expandDollar(std::string_view text, std::string& result) {
  result.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') {
      result += text[i];
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && isDollarNameChar(text[end])) ++end;
    const std::string_view name = text.substr(i + 1, end - i - 1);
    std::string value;
    if (name.empty() || lookup(name, value, nullptr) == kNotFound) return false;
    result += cut(value, kMaxDollarValue);
    i = end - 1;
  }
  return true;
}

bool VariableManager::expandDollarReferences(const char* text, char* buffer, int size) {
  if (text == nullptr || buffer == nullptr || size <= 0) return false;
  std::string result;
  if (!expandDollar(text, result) || result.size() + 1 > size_t(size)) return false;
  std::memcpy(buffer, result.c_str(), result.size() + 1);
  return true;
}

int VariableManager::evaluateCondition(const char* condition) {
  if (condition == nullptr || *condition == '\0') return 1;
  // The expansion lives on this call's stack: two threads may evaluate
  // conditions of one manager at once.
  bool failed = false;
  const std::string expanded = expand(condition, false, failed);
  const int result = ConditionParser(expanded).run();
  if (result < 0) warn("WARNING: Encountered errors in condition: \"%s\"", condition);
  return result;
}

void VariableManager::dumpVariables() {
  if (m_logger == nullptr) return;
  std::vector<VariableEntry> entries;
  copyVariables(entries);
  const char* alias = m_alias.ptr() ? m_alias.ptr() : "";
  const bool main = *alias == '\0' || std::strcmp(alias, kHostAlias) == 0;
  m_logger->print("%s installation variables used (%d):", main ? "Main" : "Embedded", int(entries.size()));
  for (const VariableEntry& e : entries) {
    const std::string value = e.value.ptr() ? e.value.ptr() : "";
    const bool secret = (e.flags & kSecret) != 0;
    const char* shownValue = secret ? "********" : value.c_str();
    const char* shownDefault = secret ? "********" : e.defaultValue.c_str();
    const bool same = value == e.defaultValue;
    if (main) {
      if (same)
        m_logger->print("  [%s] = \"%s\"", e.name.c_str(), shownValue);
      else
        m_logger->print("  [%s] = \"%s\" (%s)", e.name.c_str(), shownValue, shownDefault);
    } else if (same) {
      m_logger->print("  [%s/%s] = \"%s\"", alias, e.name.c_str(), shownValue);
    } else {
      m_logger->print("  [%s/%s] = \"%s\" (%s)", alias, e.name.c_str(), shownValue, shownDefault);
    }
  }
}
