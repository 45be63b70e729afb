/*
 * Checks the Authenticode signature of a PE file and signs files with an outside tool.
 * ReadSignature runs CheckSignature, which finds the signature blob, decodes its PKCS #7 signed
 * data, and requires exactly one signer. It then recomputes the file digest over the ranges
 * ForEachDigestedRange gives and compares it with the one in SpcIndirectDataContent. Next it
 * verifies the signer's signature over that content and reads an optional RFC 3161 time stamp.
 * Every ESignatureProblem becomes problem text in the result rather than an exception. SignFile
 * runs the tool into a side file, checks the result with ReadSignature, and only then renames it
 * over the original.
 */
#include "tools/sxpack/Signature.h"

#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "base/Exceptions.h"
#include "pe/PeSignature.h"

// Declared so that posix_spawnp can hand the child this process's environment.
extern char** environ;

namespace sx::pack {

namespace {

// --- Owners of OpenSSL objects -------------------------------------------------

template <typename T, void (*Free)(T*)>
struct TFreeWith {
    // Lets unique_ptr release each OpenSSL object with its own free routine, so every early throw
    // below still frees what was decoded.
    void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using TOwned = std::unique_ptr<T, TFreeWith<T, Free>>;
using TPkcs7 = TOwned<PKCS7, PKCS7_free>;
using TBio = TOwned<BIO, BIO_free_all>;
using TDigestInfo = TOwned<X509_SIG, X509_SIG_free>;
using TTimestampInfo = TOwned<TS_TST_INFO, TS_TST_INFO_free>;
using TDigestContext = TOwned<EVP_MD_CTX, EVP_MD_CTX_free>;

// SpcIndirectDataContent: what an Authenticode signature signs.
constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
// An RFC 3161 time stamp token among the signer's unsigned attributes.
constexpr const char* kTimestampTokenOid = "1.3.6.1.4.1.311.3.3.1";

// Internal to this file: ReadSignature turns these into TSignatureInfo::problem, while other
// exception types pass through to the caller.
class ESignatureProblem : public Exception {
public:
    using Exception::Exception;
};

// Always gives the dotted numeric form (no_name = 1), so comparisons with the OID constants do not
// depend on OpenSSL knowing a name; longer OIDs are cut to 127 characters.
std::string OidText(const ASN1_OBJECT* object) {
    char text[128] = {};
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

// One-line form with the spaces around "=" dropped and bytes above 0x7F kept, converted to UTF-8;
// an empty buffer gives an empty string.
std::string NameText(const X509_NAME* name) {
    TBio bio(BIO_new(BIO_s_mem()));
    const unsigned long flags = (XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT;
    X509_NAME_print_ex(bio.get(), name, 0, flags);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size > 0 ? size : 0));
}

// The lowercased OpenSSL short name, e.g. "SHA256" becomes "sha256", or the dotted OID when the
// algorithm is unknown.
std::string DigestName(const ASN1_OBJECT* algorithm) {
    const char* name = OBJ_nid2sn(OBJ_obj2nid(algorithm));
    std::string text = name ? name : OidText(algorithm);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The caller's feed callback pushes the data into the context; this throws if the digest cannot be
// initialised or finished.
std::vector<uint8_t> Digest(const EVP_MD* md, const std::function<void(EVP_MD_CTX*)>& feed) {
    TDigestContext context(EVP_MD_CTX_new());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) throw ESignatureProblem("digest unavailable");
    feed(context.get());
    if (EVP_DigestFinal_ex(context.get(), out, &size) != 1) throw ESignatureProblem("digest unavailable");
    return std::vector<uint8_t>(out, out + size);
}

// --- The signed content ----------------------------------------------------------

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
//                                       messageDigest DigestInfo }
// The signature's message digest covers its DER bytes without the outer
// SEQUENCE header.
struct TIndirectData {
    // Points into the DER held by the PKCS7 object, so it is valid only while that signature
    // lives.
    const uint8_t* content = nullptr;
    long length = 0;
    const EVP_MD* md = nullptr;
    std::string digestName;
    std::vector<uint8_t> digest;
};

// Reads one DER header at p (at most max bytes); returns the content length.
long ReadHeader(const uint8_t*& p, long max, int expectedTag) {
    long length = 0;
    int tag = 0, tagClass = 0;
    // A result with 0x80 set means a parse error, and bit 1 means indefinite length; both are
    // rejected, as are a wrong tag or a non-universal class. On success p is left just past the
    // header.
    const int result = ASN1_get_object(&p, &length, &tag, &tagClass, max);
    if ((result & 0x80) || (result & 1) || tag != expectedTag || tagClass != V_ASN1_UNIVERSAL)
        throw ESignatureProblem("the signed content is damaged");
    return length;
}

// Finds the signed content and the file digest recorded in it.
TIndirectData ReadIndirectData(PKCS7* signature) {
    PKCS7* inner = signature->d.sign->contents;
    if (!inner || !inner->type || OidText(inner->type) != kIndirectDataOid || !inner->d.other ||
        inner->d.other->type != V_ASN1_SEQUENCE)
        throw ESignatureProblem("not an Authenticode signature");
    const ASN1_STRING* der = inner->d.other->value.sequence;
    TIndirectData data;
    const uint8_t* p = der->data;
    // Only the outer SEQUENCE header is stepped over; data.content starts at its first element,
    // which is where the message digest begins.
    data.length = ReadHeader(p, der->length, V_ASN1_SEQUENCE);
    data.content = p;
    // Skips the whole data element (SpcAttributeTypeAndOptionalValue) by reading its header and
    // then moving past its length.
    const long skipped = ReadHeader(p, data.length, V_ASN1_SEQUENCE);
    p += skipped;
    // The bytes left for DigestInfo; e.g. content of 60 bytes with a data element of 2 + 20 bytes
    // leaves 38.
    const long rest = data.length - (p - data.content);
    if (rest <= 0) throw ESignatureProblem("the signed content is damaged");
    // X509_SIG has the same shape as DigestInfo: an algorithm and an octet string.
    TDigestInfo info(d2i_X509_SIG(nullptr, &p, rest));
    if (!info) throw ESignatureProblem("the signed content is damaged");
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(info.get(), &algorithm, &digest);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    // May be null for an unknown algorithm; CheckSignature reports that only after recording the
    // name.
    data.md = EVP_get_digestbyobj(object);
    data.digestName = DigestName(object);
    data.digest.assign(digest->data, digest->data + digest->length);
    return data;
}

// The signer's signature over its attributes, whose message digest must be
// that of the signed content.
bool SignerSignatureHolds(PKCS7* signature, PKCS7_SIGNER_INFO* signer, X509* certificate,
                          const TIndirectData& data) {
    // Pushes the signed content through a digest BIO into a null sink, so the chain holds its
    // digest for PKCS7_signatureVerify.
    const EVP_MD* md = EVP_get_digestbyobj(signer->digest_alg->algorithm);
    if (!md) return false;
    TBio chain(BIO_new(BIO_f_md()));
    BIO_set_md(chain.get(), md);
    BIO_push(chain.get(), BIO_new(BIO_s_null()));
    // A short write means the digest would not cover all of the content, so it counts as a
    // failure.
    if (BIO_write(chain.get(), data.content, static_cast<int>(data.length)) != data.length) return false;
    return PKCS7_signatureVerify(chain.get(), signature, signer, certificate) == 1;
}

std::string UtcText(const ASN1_GENERALIZEDTIME* time) {
    std::tm parts = {};
    // A missing or unconvertible time throws instead of printing a zeroed date.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) throw ESignatureProblem("the time stamp is damaged");
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// The time of an RFC 3161 time stamp of the signer, once the stamp is shown
// to be over this signer's signature and signed by its authority; empty when
// there is none.
std::string ReadTimestamp(PKCS7_SIGNER_INFO* signer) {
    // Only the first time stamp attribute is examined; the loop returns or throws on it.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer->unauth_attr); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(signer->unauth_attr, i);
        if (OidText(X509_ATTRIBUTE_get0_object(attribute)) != kTimestampTokenOid) continue;
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
        if (!value || value->type != V_ASN1_SEQUENCE) throw ESignatureProblem("the time stamp is damaged");
        const uint8_t* p = value->value.sequence->data;
        TPkcs7 token(d2i_PKCS7(nullptr, &p, value->value.sequence->length));
        if (!token || !PKCS7_type_is_signed(token.get())) throw ESignatureProblem("the time stamp is damaged");
        TTimestampInfo info(PKCS7_to_TS_TST_INFO(token.get()));
        if (!info) throw ESignatureProblem("the time stamp is damaged");
        TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
        const EVP_MD* md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
        const ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(imprint);
        if (!md) throw ESignatureProblem("the time stamp uses an unknown digest");
        // The stamp must cover the signer's signature value (enc_digest), so the imprint is
        // compared with a digest of those bytes.
        const std::vector<uint8_t> expected = Digest(md, [&](EVP_MD_CTX* context) {
            EVP_DigestUpdate(context, signer->enc_digest->data, static_cast<size_t>(signer->enc_digest->length));
        });
        if (std::vector<uint8_t>(stamped->data, stamped->data + stamped->length) != expected)
            throw ESignatureProblem("the time stamp belongs to another signature");
        // Checks the token's own signature with the certificates it carries.
        if (PKCS7_verify(token.get(), nullptr, nullptr, nullptr, nullptr, PKCS7_NOVERIFY) != 1)
            throw ESignatureProblem("the time stamp's own signature does not hold");
        return UtcText(TS_TST_INFO_get_time(info.get()));
    }
    return std::string();
}

void CheckSignature(const TPeFile& pe, TSignatureInfo& info) {
    TPeSignature where;
    std::vector<uint8_t> blob;
    // Errors from locating or reading the blob mean a signature is present but damaged, so
    // isSigned is set before rethrowing.
    try {
        where = FindSignature(pe);
        info.isSigned = where.Signed();
        // An unsigned file returns here with isSigned false and no problem text.
        if (!info.isSigned) return;
        blob = SignatureBlob(pe, where);
    } catch (const EPeError& error) {
        info.isSigned = true;
        throw ESignatureProblem(std::string("the signature is damaged (") + error.what() + ")");
    }
    const uint8_t* p = blob.data();
    TPkcs7 signature(d2i_PKCS7(nullptr, &p, static_cast<long>(blob.size())));
    if (!signature || !PKCS7_type_is_signed(signature.get()))
        throw ESignatureProblem("the signature is damaged (no PKCS #7 signed data)");
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signature.get());
    // Exactly one signer is accepted; zero or several are both reported.
    if (sk_PKCS7_SIGNER_INFO_num(signers) != 1) throw ESignatureProblem("the signature does not have one signer");
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    X509* certificate = PKCS7_cert_from_signer_info(signature.get(), signer);
    if (!certificate) throw ESignatureProblem("the signer's certificate is missing");
    // Recorded before the later checks, so a failing report still names the signer; the digest
    // name is recorded early for the same reason.
    info.subject = NameText(X509_get_subject_name(certificate));
    const TIndirectData data = ReadIndirectData(signature.get());
    info.digest = data.digestName;
    if (!data.md) throw ESignatureProblem("unknown digest algorithm " + data.digestName);
    const std::vector<uint8_t> digest = Digest(data.md, [&](EVP_MD_CTX* context) {
        ForEachDigestedRange(pe, where, [&](const uint8_t* bytes, size_t size) { EVP_DigestUpdate(context, bytes, size); });
    });
    // The file digest is compared first, then the signer's signature over the content that holds
    // it.
    if (digest != data.digest) throw ESignatureProblem("the file was changed after it was signed");
    if (!SignerSignatureHolds(signature.get(), signer, certificate, data))
        throw ESignatureProblem("the signed digest was changed after it was signed");
    info.timestamp = ReadTimestamp(signer);
}

// --- Signing -----------------------------------------------------------------------

// A file that only this user can read, in a folder of its own, removed with
// the folder when the object goes.
class TSecretFile {
public:
    explicit TSecretFile(const std::string& content) {
        const char* temporary = std::getenv("TMPDIR");
        // Falls back to /tmp when TMPDIR is unset or empty; mkdtemp creates the folder with mode
        // 0700.
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/sxpack-XXXXXX";
        if (!mkdtemp(&pattern[0])) throw Exception("Cannot create a private temporary folder");
        folder_ = pattern;
        path_ = folder_ + "/password";
        // O_EXCL and O_NOFOLLOW make the open fail instead of reusing an existing file or
        // following a link; 0600 limits reading to this user.
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        bool written = file >= 0;
        // Loops over partial writes; a zero or negative result stops the loop and marks failure.
        for (size_t at = 0; written && at < content.size();) {
            const ssize_t n = write(file, content.data() + at, content.size() - at);
            written = n > 0;
            at += written ? static_cast<size_t>(n) : 0;
        }
        if (file >= 0) close(file);
        // The destructor does not run when a constructor throws, so cleanup happens here.
        if (!written) {
            Remove();
            throw Exception("Cannot write a private temporary file");
        }
    }
    ~TSecretFile() { Remove(); }
    TSecretFile(const TSecretFile&) = delete;
    TSecretFile& operator=(const TSecretFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    // The file goes first because rmdir removes only an empty folder; errors are ignored.
    void Remove() {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    std::string folder_, path_;
};

// Starts arguments[0] (looked up in PATH) with no input and returns its exit
// code with what it wrote to stdout and stderr; -1 when it cannot start.
int RunProgram(const std::vector<std::string>& arguments, std::string& output) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 2);
    // The child closes both pipe ends after duplicating them.
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the write end, so reading sees end of file once the child closes its
    // copies.
    close(channel[1]);
    char buffer[4096];
    // Reading is retried on EINTR and stops at end of file or any other error.
    while (started == 0) {
        const ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n > 0) output.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(channel[0]);
    if (started != 0) return -1;
    int status = 0;
    pid_t ended;
    do {
        ended = waitpid(child, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // Also -1 when the child was ended by a signal rather than exiting.
    return ended == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

}  // namespace

TSignatureInfo ReadSignature(const TPeFile& pe) {
    TSignatureInfo info;
    try {
        CheckSignature(pe, info);
        // True only for a present signature that passed every check; an unsigned file gives
        // isSigned and matches both false.
        info.matches = info.isSigned;
    } catch (const ESignatureProblem& problem) {
        info.isSigned = true;
        info.problem = problem.what();
    }
    return info;
}

void SignFile(const std::string& path, const TSignOptions& options) {
    // The password is passed through a file so it stays off the command line; it is removed when
    // this object goes out of scope, after the tool has exited.
    const TSecretFile password(options.password);
    const std::string signedPath = path + ".signed~";
    std::vector<std::string> arguments = {options.tool,  "sign", "-pkcs12", options.certificate, "-readpass",
                                          password.Path(), "-h",   "sha256"};
    // A time stamp is requested only when a URL is given.
    if (!options.timestampUrl.empty()) arguments.insert(arguments.end(), {"-ts", options.timestampUrl});
    arguments.insert(arguments.end(), {"-in", path, "-out", signedPath});
    std::string output;
    const int code = RunProgram(arguments, output);
    try {
        // -1 with no output means the tool could not start; -1 with output falls through to the
        // failure message below.
        if (code == -1 && output.empty()) throw Exception("cannot start " + options.tool);
        if (code != 0) throw Exception(options.tool + " failed:\n" + Trimmed(output));
        // The new file is checked before it replaces the original, so a bad result never
        // overwrites the input.
        const TSignatureInfo check = ReadSignature(TPeFile::Load(signedPath));
        if (!check.matches) throw Exception("the new signature does not match: " + check.problem);
        if (std::rename(signedPath.c_str(), path.c_str()) != 0) throw Exception("cannot replace " + path);
    } catch (...) {
        std::remove(signedPath.c_str());
        throw;
    }
}

}  // namespace sx::pack
