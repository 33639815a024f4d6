// The program's general exception: a message text and two numbers that every throw site sets to
// 0. Catchers log only the message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class PVException : public std::exception
{
public:
    explicit PVException(std::string message, int32_t nCode1 = 0, int32_t nCode2 = 0)
        : m_szMessage(std::move(message)), m_nCode1(nCode1), m_nCode2(nCode2)
    {
    }

    const std::string& GetMessage() const { return m_szMessage; }
    int32_t GetCode1() const { return m_nCode1; }
    int32_t GetCode2() const { return m_nCode2; }
    const char* what() const noexcept override { return m_szMessage.c_str(); }

private:
    std::string m_szMessage;
    int32_t m_nCode1;
    int32_t m_nCode2;
};
