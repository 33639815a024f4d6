// The Win32 names of the message routing calls, in a file of their own: a program that links the
// Qt window layer takes those names from there, and this file is then not linked in.
#include "MessageRouting.h"

BOOL IsWindow(HWND hWnd)
{
    return MessageRouting::IsTarget(hWnd);
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return MessageRouting::Post(hWnd, message, wParam, lParam);
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return MessageRouting::Send(hWnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    MessageRouting::PostQuit(exitCode);
}
