// A session manager for the session client's tests: libSM's manager side,
// speaking to one client at a time, driven line by line.
//
// Its first line on stdout is its address (a SESSION_MANAGER value). Each
// line then read on stdin is a command; once its message is on the wire it is
// answered with "sent <command>" ("no-client <command>" without a client,
// "unknown <command>" for one it does not know):
//   save checkpoint | save shutdown any|errors|none    SaveYourself
//   interact | cancel | complete | die                 Interact, ShutdownCancelled,
//                                                      SaveComplete, Die
//   ping                       an ICE Ping: its reply, printed as "pong", comes
//                              after the client has read all that came before
//   error ice | error xsmp     an Error message that the ICE connection, or
//                              XSMP, cannot go on after
//   vanish                     ends the process at once, telling the client nothing
// Each message of the client's is printed as one line:
//   register previous=<id>, property <name> <values...>,
//   interact-request normal|error, interact-done cancel=0|1,
//   save-done success=0|1, save-request, get-properties, delete-properties,
//   pong, close-connection, error <protocol> minor=<opcode> severity=<severity>,
//   and connection-lost where the connection ends without CloseConnection.
// It ends when stdin closes. With "--answer N" it handles only the first N
// messages of each client (the ICE connection setup, the XSMP protocol
// setup, the registration) and then reads nothing more from it, as a manager
// that hangs does.
//
// No ICE authority is needed: every host is let in (host-based
// authentication), so a test points ICEAUTHORITY at a file that is not there.

#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEmsg.h>
#include <X11/ICE/ICEproto.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>
#include <X11/SM/SMproto.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// XSMP is the only protocol this process registers with libICE, which
// numbers its protocols from 1: its messages carry major opcode 1.
constexpr int XsmpOpcode = 1;

IceListenObj* Listeners = nullptr;
int ListenerCount = 0;
IceConn Connection = nullptr;
SmsConn Client = nullptr;
// Messages of the client's still to handle; negative: no end.
long MessagesLeft = -1;
long MessagesToAnswer = -1;

void Print(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

Bool LetEveryHostIn(char*)
{
    return True;
}

// The manager's own errors go to the test as lines; it never exits on them.
void OnIoError(IceConn) {}

void OnIceError(IceConn, Bool, int offendingMinor, unsigned long, int, int severity, IcePointer)
{
    Print("error ice minor=" + std::to_string(offendingMinor) +
          " severity=" + std::to_string(severity));
}

void OnSmError(SmsConn, Bool, int offendingMinor, unsigned long, int, int severity, SmPointer)
{
    Print("error xsmp minor=" + std::to_string(offendingMinor) +
          " severity=" + std::to_string(severity));
}

std::string PropertyLine(const SmProp& property)
{
    std::string line = std::string("property ") + property.name;
    for (int i = 0; i < property.num_vals; ++i) {
        const SmPropValue& value = property.vals[i];
        const auto* bytes = static_cast<const char*>(value.value);
        line += ' ';
        if (std::strcmp(property.type, SmCARD8) == 0 && value.length == 1)
            line += std::to_string(static_cast<unsigned char>(bytes[0]));
        else
            line.append(bytes, std::size_t(value.length));
    }
    return line;
}

// Ends the connection after the client's CloseConnection, or when it is lost.
void Drop()
{
    if (!Connection)
        return;
    IceConn connection = Connection;
    Connection = nullptr;
    if (Client) {
        SmsCleanUp(Client);
        Client = nullptr;
    }
    IceSetShutdownNegotiation(connection, False);
    IceCloseConnection(connection);
}

Status OnRegisterClient(SmsConn client, SmPointer, char* previousId)
{
    Print(std::string("register previous=") + (previousId ? previousId : ""));
    char* id = previousId ? previousId : SmsGenerateClientID(client);
    const Status replied = SmsRegisterClientReply(client, id);
    std::free(id);
    return replied;
}

void OnInteractRequest(SmsConn, SmPointer, int dialogType)
{
    Print(std::string("interact-request ") + (dialogType == SmDialogNormal ? "normal" : "error"));
}

void OnInteractDone(SmsConn, SmPointer, Bool cancelShutdown)
{
    Print("interact-done cancel=" + std::to_string(cancelShutdown ? 1 : 0));
}

void OnSaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool)
{
    Print("save-request");
}

void OnSaveYourselfPhase2Request(SmsConn, SmPointer)
{
    Print("save-phase2-request");
}

void OnSaveYourselfDone(SmsConn, SmPointer, Bool success)
{
    Print("save-done success=" + std::to_string(success ? 1 : 0));
}

void OnCloseConnection(SmsConn, SmPointer, int count, char** reasons)
{
    Print("close-connection");
    SmFreeReasons(count, reasons);
    Drop();
}

void OnSetProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i) {
        Print(PropertyLine(*properties[i]));
        SmFreeProperty(properties[i]);
    }
    std::free(properties);
}

void OnDeleteProperties(SmsConn, SmPointer, int count, char** names)
{
    Print("delete-properties");
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void OnGetProperties(SmsConn client, SmPointer)
{
    Print("get-properties");
    SmsReturnProperties(client, 0, nullptr);
}

Status OnNewClient(SmsConn client, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    Client = client;
    callbacks->register_client.callback = OnRegisterClient;
    callbacks->interact_request.callback = OnInteractRequest;
    callbacks->interact_done.callback = OnInteractDone;
    callbacks->save_yourself_request.callback = OnSaveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = OnSaveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = OnSaveYourselfDone;
    callbacks->close_connection.callback = OnCloseConnection;
    callbacks->set_properties.callback = OnSetProperties;
    callbacks->delete_properties.callback = OnDeleteProperties;
    callbacks->get_properties.callback = OnGetProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    return 1;
}

// An Error message of severity that the client's libICE hands to its error
// handler (offending sequence 0: it answers no request of the client's).
void SendError(int majorOpcode, int severity)
{
    IceErrorHeader(Connection, majorOpcode, 0, 0, severity, IceBadState, 0);
    IceFlush(Connection);
}

void OnPingReply(IceConn, IcePointer)
{
    Print("pong");
}

// The name of the listening socket in /tmp/.ICE-unix. libICE's own is the
// process id, and a file of that name that another user's process left
// behind cannot be replaced: this one is the manager's alone.
std::string SocketName;

void StopListening()
{
    IceFreeListenObjs(ListenerCount, Listeners);
    unlink(("/tmp/.ICE-unix/" + SocketName).c_str());
}

void Vanish()
{
    // The client's socket closes with the process.
    StopListening();
    _exit(0);
}

// Runs one command; false for one it does not know.
bool Run(const std::string& command)
{
    struct SaveCommand
    {
        const char* name;
        Bool shutdown;
        int interactStyle;
    };
    static const SaveCommand saves[] = {
        {"save checkpoint", False, SmInteractStyleAny},
        {"save shutdown any", True, SmInteractStyleAny},
        {"save shutdown errors", True, SmInteractStyleErrors},
        {"save shutdown none", True, SmInteractStyleNone},
    };
    for (const SaveCommand& save : saves) {
        if (command == save.name) {
            SmsSaveYourself(Client, SmSaveLocal, save.shutdown, save.interactStyle, False);
            return true;
        }
    }
    if (command == "interact")
        SmsInteract(Client);
    else if (command == "cancel")
        SmsShutdownCancelled(Client);
    else if (command == "complete")
        SmsSaveComplete(Client);
    else if (command == "die")
        SmsDie(Client);
    else if (command == "ping")
        IcePing(Connection, OnPingReply, nullptr);
    else if (command == "error ice")
        SendError(0, IceFatalToConnection);
    else if (command == "error xsmp")
        SendError(XsmpOpcode, IceFatalToProtocol);
    else
        return false;
    return true;
}

void RunLine(const std::string& command)
{
    if (command == "vanish")
        Vanish();
    if (!Client || !Connection) {
        Print("no-client " + command);
        return;
    }
    Print((Run(command) ? "sent " : "unknown ") + command);
}

// The commands in what stdin gave; false once it is closed.
bool ReadCommands(std::string& pending)
{
    char buffer[4096];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    pending.append(buffer, std::size_t(count));
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty())
            RunLine(line);
    }
    return true;
}

void Accept(IceListenObj listener)
{
    IceAcceptStatus status = IceAcceptFailure;
    IceConn connection = IceAcceptConnection(listener, &status);
    if (!connection || status != IceAcceptSuccess)
        return;
    if (Connection) {
        // One client at a time: the one before is let go.
        Print("connection-lost");
        Drop();
    }
    Connection = connection;
    MessagesLeft = MessagesToAnswer;
}

void ProcessMessages()
{
    if (MessagesLeft > 0)
        --MessagesLeft;
    const IceProcessMessagesStatus status = IceProcessMessages(Connection, nullptr, nullptr);
    if (status == IceProcessMessagesConnectionClosed) {
        // Freed by libICE, after a CloseConnection or a shutdown negotiation.
        Connection = nullptr;
        Client = nullptr;
    } else if (status == IceProcessMessagesIOError ||
               (Connection && IceConnectionStatus(Connection) == IceConnectRejected)) {
        Print("connection-lost");
        Drop();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--answer") == 0)
        MessagesToAnswer = std::atol(argv[2]);
    // A write to a client that is gone fails; it does not end the manager.
    signal(SIGPIPE, SIG_IGN);
    IceSetIOErrorHandler(OnIoError);
    IceSetErrorHandler(OnIceError);
    SmsSetErrorHandler(OnSmError);

    char error[256] = "";
    if (!SmsInitialize("pixorante-tests", "1.0", OnNewClient, nullptr, LetEveryHostIn, sizeof error,
                       error)) {
        std::fprintf(stderr, "xsmpmanager: %s\n", error);
        return 1;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    SocketName = "pixorante-tests-" + std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec);
    // The name is no TCP port: the TCP transports fail, and say so on
    // stderr, which would mix with the tests' output.
    const int savedError = dup(STDERR_FILENO);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(quiet, STDERR_FILENO);
    const Status listening = IceListenForWellKnownConnections(SocketName.data(), &ListenerCount,
                                                              &Listeners, sizeof error, error);
    dup2(savedError, STDERR_FILENO);
    close(quiet);
    close(savedError);
    if (!listening) {
        std::fprintf(stderr, "xsmpmanager: %s\n", error);
        return 1;
    }
    // Only the local socket is offered: the tests need no network.
    std::vector<IceListenObj> local;
    for (int i = 0; i < ListenerCount; ++i) {
        IceSetHostBasedAuthProc(Listeners[i], LetEveryHostIn);
        char* name = IceGetListenConnectionString(Listeners[i]);
        if (std::strncmp(name, "local/", 6) == 0 || std::strncmp(name, "unix/", 5) == 0)
            local.push_back(Listeners[i]);
        std::free(name);
    }
    if (local.empty()) {
        std::fprintf(stderr, "xsmpmanager: no local socket to listen on\n");
        return 1;
    }
    char* address = IceComposeNetworkIdList(int(local.size()), local.data());
    Print(address);
    std::free(address);

    std::string pending;
    for (;;) {
        std::vector<pollfd> watched{{STDIN_FILENO, POLLIN, 0}};
        for (IceListenObj listener : local)
            watched.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
        IceConn polled = MessagesLeft == 0 ? nullptr : Connection;
        if (polled)
            watched.push_back({IceConnectionNumber(polled), POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents && !ReadCommands(pending))
            break;
        for (std::size_t i = 0; i < local.size(); ++i)
            if (watched[1 + i].revents)
                Accept(local[i]);
        if (polled && Connection == polled && watched.back().revents)
            ProcessMessages();
    }
    Drop();
    StopListening();
    return 0;
}
