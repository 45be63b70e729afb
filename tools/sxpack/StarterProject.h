// The starter project of `sxpack init`: a project file with comments that
// shows each section, a licence and a sample file; it builds as it is.
#pragma once

#include <string>
#include <vector>

namespace sx::pack {

// The project file of a starter project, inside its folder.
extern const char* const kStarterProjectFile;

// Why name cannot be a product name (it also names the program folder:
// no \ / : * ? " < > |, no control characters, no leading space, no
// trailing space or dot, 1 to 100 characters); empty when it can.
std::string ProductNameProblem(const std::string& name);

// The product name that a starter project in folder gets without --name:
// the folder's own name.
std::string DefaultProductName(const std::string& folder);

// Writes the starter project into folder (made when missing) for the
// product productName; returns the paths written, the project file first.
// Writes nothing and raises Exception when the name is unusable or any of
// the files is already there.
std::vector<std::string> WriteStarterProject(const std::string& folder, const std::string& productName);

}  // namespace sx::pack
