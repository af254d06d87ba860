// A test's side of the node server's control socket (control_commands.h),
// for programs run under event_nodes.py, which names the socket in
// KESTRAPOD_EVENT_NODES and the folder of node links in KESTRAPOD_INPUT_DIR.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

class EventNodesControl {
public:
    EventNodesControl()
    {
        const char *path = std::getenv("KESTRAPOD_EVENT_NODES");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!path || std::strlen(path) >= sizeof address.sun_path) return;
        std::strcpy(address.sun_path, path);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~EventNodesControl()
    {
        if (fd_ >= 0) close(fd_);
    }
    EventNodesControl(const EventNodesControl &) = delete;
    EventNodesControl &operator=(const EventNodesControl &) = delete;

    bool connected() const { return fd_ >= 0; }

    static std::string input_dir()
    {
        const char *dir = std::getenv("KESTRAPOD_INPUT_DIR");
        return dir ? dir : "";
    }

    // Sends one command; the server's answer ("ok ...", "error ..."), or ""
    // when the server has gone.
    std::string send(const std::string &line)
    {
        std::string text = line + "\n";
        for (size_t sent = 0; sent < text.size();) {
            ssize_t count = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) return "";
            sent += size_t(count);
        }
        std::string answer;
        char byte;
        while (recv(fd_, &byte, 1, 0) == 1) {
            if (byte == '\n') return answer;
            answer += byte;
        }
        return "";
    }

    // The node name (eventN) of a device added with these fields, or "" with
    // the server's answer in last_error().
    std::string add(const std::string &fields)
    {
        std::string answer = send("add " + fields);
        if (answer.compare(0, 3, "ok ") != 0) {
            error_ = answer;
            return "";
        }
        return answer.substr(3);
    }

    // Queues "TYPE CODE VALUE ..." for a node; true when the server took them.
    bool queue(const std::string &node, const std::string &records) { return ok(send("queue " + node + " " + records)); }

    // The records as one packet, ended by SYN_REPORT.
    bool report(const std::string &node, const std::string &records) { return queue(node, records + " 0 0 0"); }

    bool command(const std::string &verb, const std::string &node) { return ok(send(verb + " " + node)); }

    // Files open on the node, or -1.
    int clients(const std::string &node)
    {
        std::string answer = send("clients " + node);
        return answer.compare(0, 3, "ok ") == 0 ? std::atoi(answer.c_str() + 3) : -1;
    }

    const std::string &last_error() const { return error_; }

    static std::string path_of(const std::string &node) { return input_dir() + "/" + node; }

    // Text for a field value: spaces and '%' as %XX, as the server reads it.
    static std::string encoded(const std::string &text)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if (c <= ' ' || c == '%' || c >= 0x7F) {
                out += '%';
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += char(c);
            }
        }
        return out;
    }

private:
    bool ok(const std::string &answer)
    {
        if (answer == "ok") return true;
        error_ = answer;
        return false;
    }

    int fd_ = -1;
    std::string error_;
};

namespace event_nodes {

// A USB mouse's fields for `add`: five buttons, both wheel forms and the
// scan codes, under that name at that location (phys); `more` adds fields.
inline std::string mouse(const std::string &name, const std::string &phys, const std::string &more = "")
{
    return "name=" + EventNodesControl::encoded(name) + " phys=" + phys +
           " bus=3 vendor=0x046d product=0xc077 version=0x0111 rel=0,1,8,11 key=272,273,274,275,276 msc=4 " + more;
}

}
