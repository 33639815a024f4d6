/*
 * Holds the dialogs' own texts in one table keyed by string id and serves them through a single
 * lookup. DlgLoadString asks this table first and passes other ids on to the application's general
 * string loader, so callers need not know where a text lives. The table is built once and
 * afterwards handed out by constant reference.
 */
#include "DialogStrings.h"

const CStringTable& DialogStringTable()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers. The two texts that begin with a blank are endings: the phone book import
    // puts a count in front, so 12 gives "12 entries were imported." Removing the blank would join
    // the number and the word.
    static const CStringTable table{
        {IDS_PORT_CHANGE_NOTICE,
         "Please note that the Halvendrix Console Communications Manager Port change will become "
         "effective after restarting the Halvendrix Communications Manager."},
        {IDS_INVALID_PBX_HOST,
         "The phone system hostname can only contain alphanumeric characters, dots or hyphens."},
        {IDS_PBX_HOST_LENGTH,
         "Please enter the phone system's address: its IP address or a hostname of at most 253 characters."},
        {IDS_INVALID_PBX_PORT, "The phone system port must be a number from 1 to 65535."},
        {IDS_BUTTON_CONNECT, "Connect"},
        {IDS_BUTTON_DISCONNECT, "Disconnect"},
        {IDS_STATE_CONNECTED, "Connected"},
        {IDS_STATE_DISCONNECTED, "Disconnected"},
        {IDS_STATE_CONNECTING, "Connecting"},
        {IDS_STATE_DISCONNECTING, "Disconnecting"},
        {IDS_USER_NAME, "User Name"},
        {IDS_CONSOLE_TYPE, "Console Type"},
        {IDS_STANDARD_USER, "Standard User"},
        {IDS_ADMIN_USER, "Admin User"},
        {IDS_TYPE_INBOUND, "Inbound"},
        {IDS_TYPE_OUTBOUND, "Outbound"},
        {IDS_COLUMN_DATE, "Date"},
        {IDS_COLUMN_TIME, "Time"},
        {IDS_COLUMN_TYPE, "Type"},
        {IDS_COLUMN_NAME, "Name"},
        {IDS_COLUMN_NUMBER, "Number"},
        {IDS_COLUMN_DURATION, "Duration"},
        {IDS_COLUMN_STATUS, "Status"},
        {IDS_NO_DIGITS, "Number does not contain any numeric characters!\r\nDial not executed."},
        {IDS_PHONEBOOK_NAME_EMPTY, "Phonebook name cannot be empty!"},
        {IDS_PHONEBOOK_NUMBER_EMPTY, "Phonebook number cannot be empty!"},
        {IDS_PHONEBOOK_DUPLICATE, "Phonebook entry already exists for this number!"},
        {IDS_PHONEBOOK_FULL, "Phonebook entries cannot exceed 100!"},
        {IDS_PHONEBOOK_PARTIAL_IMPORT, "Partial import due to maximum phonebook size reached!"},
        {IDS_PHONEBOOK_NOTHING_IMPORTED, "No entries were imported. Either the entries already exist or the "
                                         "file is not in the correct format!"},
        {IDS_PHONEBOOK_ENTRIES_IMPORTED, " entries were imported."},
        {IDS_FILE_NOT_OPENED, "File could not be opened!"},
        {IDS_PHONEBOOK_NOTHING_TO_EXPORT, "There are no phonebook entries to export!"},
        {IDS_CANNOT_DIAL_DISCONNECTED, "Cannot dial when the server is disconnected!"},
        {IDS_TYPE_INTERCOM, "Intercom"},
        {IDS_TYPE_ALL, "All"},
        {IDS_INVALID_PASSWORD, "The password contains invalid characters.\nOnly alphanumerics, space and "
                               "underscore characters are allowed."},
        {IDS_ADMIN_CAPTION, "Halvendrix Console Communications Manager Administration"},
        {IDS_FILE_NOT_WRITTEN, "File could not be written!"},
        {IDS_FILE_TOO_LARGE, "The file is too large for a phonebook!"},
        {IDS_PHONEBOOK_ENTRIES_FAILED, " entries could not be stored."},
    };
    return table;
}

CString DlgLoadString(UINT id)
{
    // An id present in both places takes its text from this table. Testing for the id first keeps
    // an unknown one from being looked up here, and it goes to AfxLoadString instead. A new dialog
    // text therefore needs an entry above, or a resource that the general loader can find.
    if (DialogStringTable().Contains(id))
        return DialogStringTable().Load(id);
    return AfxLoadString(id);
}
