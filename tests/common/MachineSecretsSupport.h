// The machine's secrets in a test root, made as an installation makes them, and what tests need of
// them.
#pragma once

#include "BuiltInAdminLogin.h"

#include <string>

// Makes the secrets of the current root (a test failure when it cannot).
void MakeTestMachineSecrets();
// The built-in administrator login of the current root (a test failure when there is none).
CBuiltInAdminLogin TestBuiltInLogin();
// The text scrambled with the current root's key, as the Communications Manager stores passwords.
std::string ScrambledWithMachineKey(std::string text);
// The text scrambled with the current root's console key, as a console stores its saved login.
std::string ScrambledWithConsoleKey(std::string text);
