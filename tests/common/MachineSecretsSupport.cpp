/*
 * Wraps the making and reading of the root's secrets so that a failure becomes a gtest failure
 * carrying the error text. The secrets have to be in the root before the readers run.
 */
#include "MachineSecretsSupport.h"

#include "MachineSecrets.h"
#include "PasswordScrambler.h"

#include <gtest/gtest.h>

void MakeTestMachineSecrets()
{
    CMachineSecretsReport report;
    std::string error;
    if (!MakeMachineSecrets(report, error))
        ADD_FAILURE() << error;
}

CBuiltInAdminLogin TestBuiltInLogin()
{
    std::string error;
    CBuiltInAdminLogin login = ReadBuiltInAdminLogin(error);
    EXPECT_TRUE(login.m_bValid) << error;
    return login;
}

std::string ScrambledWithMachineKey(std::string text)
{
    std::string key, error;
    // EXPECT does not end the function, so after a failed read the text still goes through
    // ScramblePassword.
    EXPECT_TRUE(ReadMachineScramblerKey(key, error)) << error;
    ScramblePassword(text, key);
    return text;
}

std::string ScrambledWithConsoleKey(std::string text)
{
    std::string key, error;
    EXPECT_TRUE(ReadMachineScramblerKey(key, error, EScramblerKey::Console)) << error;
    ScramblePassword(text, key);
    return text;
}
