// RunProgramEx: a program run described by child elements (program,
// arguments, environment, redirected standard streams), its streams stored
// into installer variables after the run.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer.h"
#include "installer_file_utils.h"
#include "kutils/documents/pxml.h"
#include "processes/program_runs.h"
#include "text_utils.h"

using KUtils::ErrorCode;

namespace {

constexpr const char* kAction = "RunProgramEx";
constexpr const char* kPipeWhere = "Installer::extractExtendedRunPipe";

}  // namespace

// Expands `text` failing on an undefined variable; false when nothing came out.
bool Installer::expandStrictly(const char* text, std::string& out) {
  out.assign(InstallerFileUtils::kPathBufferSize, '\0');
  const int needed = m_variables.expandExpression(text, out.data(), int(out.size()), true);
  out.resize(std::strlen(out.c_str()));
  return needed > 0;
}

ErrorCode Installer::extractExtendedRunParams(ExtendedRunParams& params, std::vector<std::string>& arguments,
                                              std::string& fileName, int32_t element) {
  const PXML& document = *m_description;
  if (element < 0 || element >= document.getNodeCount())
    return ErrorCode("Installer::extractExtendedRunParams", -1, "%s: Invalid input node index", kAction);
  for (const int32_t node : childrenThatHold(element)) {
    const char* tag = document.getNode(node).getName();
    const char* text = document.getNode(node).getText();
    if (strcasecmp(tag, "FileName") == 0) {
      if (text == nullptr || !expandStrictly(text, fileName))
        return ErrorCode("Installer::extractExtendedRunParams", -3,
                         "Could not expand the FileName tag data (missing variables?)");
      fileName = correctPath(fileName);
    } else if (strcasecmp(tag, "Environment") == 0) {
      KUtils::EnvironmentEntry entry;
      const char* name = document.getAttribute(node, "Name");
      ErrorCode error;
      if (name == nullptr || !expandStrictly(name, entry.name)) {
        error = ErrorCode("Installer::extractExtendedRunEnvironment", -1, "Could not expand environment variable name: %s",
                          name ? name : "<unknown>");
      } else {
        if (const char* flags = document.getAttribute(node, "Flags")) {
          for (const std::string& item : splitText(flags, ';')) {
            if (item == "KeepCurrent") entry.mode = KUtils::EnvironmentEntry::KeepCurrent;
            if (item == "Append") entry.mode = KUtils::EnvironmentEntry::Append;
            if (item == "Prepend") entry.mode = KUtils::EnvironmentEntry::Prepend;
          }
        }
        if (entry.mode != KUtils::EnvironmentEntry::KeepCurrent) {
          if (text == nullptr)
            error = ErrorCode("Installer::extractExtendedRunEnvironment", -1, "Environment variable tag is missing a value");
          else
            entry.value = expandedText(node);
        }
      }
      if (error)
        log("WARNING: [%s] %s", kAction, error.toString().ptr());
      else
        params.run.environment.push_back(std::move(entry));
    } else if (strcasecmp(tag, "Pipe") == 0) {
      const char* type = document.getAttribute(node, "Type");
      const char* dest = document.getAttribute(node, "Dest");
      int stream = -1;
      KUtils::PipeSpec spec;
      ErrorCode error;
      if (type == nullptr || *type == '\0') {
        error = ErrorCode(kPipeWhere, -1, "Pipes require \"Type\" attribute");
      } else if (strcasecmp(type, "stdin") == 0 || strcasecmp(type, "stdout") == 0 || strcasecmp(type, "stderr") == 0) {
        stream = strcasecmp(type, "stdin") == 0 ? 0 : strcasecmp(type, "stdout") == 0 ? 1 : 2;
      } else {
        error = ErrorCode(kPipeWhere, -1, "Unknown pipe type %s", type);
      }
      std::string predefined;
      if (error) {
      } else if (dest != nullptr && strcasecmp(dest, "void") == 0) {
        spec.destination = KUtils::PipeSpec::kVoid;
      } else if (dest != nullptr && strcasecmp(dest, "variable") == 0) {
        if (text == nullptr || *text == '\0')
          error = ErrorCode(kPipeWhere, -1, "Variable pipe destination requires a name of a variable in the node data");
        else if (getPredefinedVariable(text, predefined) != 2)
          error = ErrorCode(kPipeWhere, -2, "Predefined variable can not be used as pipe output variable: %s", text);
        spec.destination = KUtils::PipeSpec::kVariable;
        spec.target = text ? text : "";
      } else if (dest != nullptr && *dest != '\0' && strcasecmp(dest, "file") != 0) {
        error = ErrorCode(kPipeWhere, -1, "Specified pipe destination is not supported: %s", dest);
      } else {
        spec.destination = KUtils::PipeSpec::kFile;
        spec.target = text ? expandedText(node) : "";
        if (spec.target.empty()) error = ErrorCode(kPipeWhere, -1, "Invalid or no pipe destination file name provided");
      }
      if (error) {
        log("WARNING: [%s] %s", kAction, error.toString().ptr());
        continue;
      }
      if (params.run.pipes[stream].destination != KUtils::PipeSpec::kNotDescribed)
        log("WARNING: [%s] Pipe type '%s' specified more than once, only the last one will be used", kAction, type);
      params.run.pipes[stream] = spec;
    } else if (strcasecmp(tag, "Argument") == 0) {
      arguments.push_back(text != nullptr && *text != '\0' ? expandedText(node) : "");
    } else if (strcasecmp(tag, "SystemErrorHandling") == 0) {
      if (text == nullptr) {
        log("WARNING: SystemErrorHandling requires node data");
        continue;
      }
      char* end = nullptr;
      const unsigned long mode = std::strtoul(text, &end, 16);
      if (end == text || *end != '\0' || mode > 0xFFFFFFFFul) {
        log("WARNING: SystemErrorHandling data must be a number");
      } else {
        params.errorMode = uint32_t(mode);
        params.errorModeSet = true;
      }
    } else {
      log("WARNING: Unrecognized child tag in %s encountered (%s)", kAction, tag);
    }
  }
  return {};
}

int32_t Installer::runProgramEx(int32_t node, std::vector<std::string> arguments, uint32_t flags,
                                const char* workingDirectory, InstallerUI* ui, uint32_t progressPeriod) {
  ExtendedRunParams params;
  std::string program;
  const ErrorCode error = extractExtendedRunParams(params, arguments, program, node);
  const char* outputVariable = m_description->getAttribute(node, "OutputVariable");
  if (outputVariable != nullptr && *outputVariable != '\0') {
    if (params.run.pipes[1].destination == KUtils::PipeSpec::kNotDescribed)
      params.run.pipes[1] = {KUtils::PipeSpec::kVariable, outputVariable};
    else
      log("WARNING: RunProgramEx has both 'OutputVariable' attribute and 'stdout' pipe. Only the latter will be used!");
  }
  if (error) {
    log("ERROR: Failed to extract extended run program params: %s", error.toString().ptr());
    return error.getErrorCode(0);
  }
  bool variables = false;
  for (int stream = 0; stream < 3; ++stream) {
    const KUtils::PipeSpec& spec = params.run.pipes[stream];
    if (spec.destination != KUtils::PipeSpec::kVariable) continue;
    variables = true;
    if (stream == 1) params.capturedOutput.emplace();
    if (stream == 2) params.capturedErrors.emplace();
    if (stream == 0) {
      KUtils::CharString value;
      if (m_variables.getVariableString(spec.target.c_str(), value) < 0)
        log("WARNING: Undefined variable was used as piped stdin for extended running program: %s (variable: %s)",
            program.c_str(), spec.target.c_str());
      params.inputData = std::string(value.ptr() ? value.ptr() : "");
    }
  }
  if (variables && !(flags & RunFlags::kWait)) {
    log("WARNING: Redirecting pipes to variables in RunProgramEx tag requires the 'wait' flag. It is implicitly added.");
    flags |= RunFlags::kWait;
  }
  const ErrorCode run = runProgram(program.c_str(), arguments, flags, workingDirectory, ui, progressPeriod, nullptr, &params);
  std::string joined;
  for (const std::string& argument : arguments) joined += " " + argument;
  log("%sRunProgramEx was %sstarted: (%d%s%s) \"%s%s\"", run ? "ERROR: " : "", run ? "NOT " : "",
      run ? int(run.getErrorCode(0)) : 0, run ? " | " : "", run ? run.toString().ptr() : "", program.c_str(),
      joined.c_str());
  if (params.run.pipes[1].destination == KUtils::PipeSpec::kVariable && params.capturedOutput &&
      !params.capturedOutput->empty())
    m_variables.setVariable(params.run.pipes[1].target.c_str(), params.capturedOutput->c_str());
  if (params.run.pipes[2].destination == KUtils::PipeSpec::kVariable && params.capturedErrors &&
      !params.capturedErrors->empty())
    m_variables.setVariable(params.run.pipes[2].target.c_str(), params.capturedErrors->c_str());
  return run ? run.getErrorCode(0) : 0;
}
