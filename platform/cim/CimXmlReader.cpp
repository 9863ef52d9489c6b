/*
 * Reads CIM-XML request and response bodies with pugixml into the Request and Response structs,
 * throwing XmlError with the CIMError token that fits on the first problem found. readMessage
 * loads the document and checks the CIM and MESSAGE envelope and versions; parseRequest and
 * parseResponse then walk the one simple request or response below it. Instances, instance names,
 * key bindings and references are read by mutually recursive helpers, with a depth count threaded
 * through the reference path to bound nesting. Lookups of children are strict: unexpected
 * elements, duplicates and missing required parts all become request-not-valid.
 */
#include "platform/cim/CimXml.h"

#include "platform/cim/Exception.h"
#include "platform/cim/HttpText.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cimxml {
namespace xml {

namespace {

// Parse failures and a body with other than one root element take this token; everything
// structural after loading takes kNotValid.
const char kNotWellFormed[] = "request-not-well-formed";
const char kNotValid[] = "request-not-valid";
// Each level of references nested in references escapes the text of the one
// inside it again, so its size can double per level: a short body must not
// grow into gigabytes. The daemon's own paths nest one level deep.
constexpr int kMaxReferenceDepth = 3;

// Declared noreturn so that helpers ending in invalid(...) need no return statement after it.
[[noreturn]] void invalid(const String& message) { throw XmlError(kNotValid, message); }

bool is(const pugi::xml_node& node, const char* name)
{
    // Comments, text and processing instructions never match, so callers can test any child node
    // with this.
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

std::vector<pugi::xml_node> elements(const pugi::xml_node& node)
{
    // Non-element children are dropped, so the size checks made with this count elements only,
    // ignoring whitespace and comments between them.
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element)
            out.push_back(child);
    return out;
}

String requiredAttribute(const pugi::xml_node& node, const char* name)
{
    // An attribute present with an empty value passes; callers that need a non-empty value check
    // it themselves.
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        invalid(String(node.name()) + " without " + name);
    return a.value();
}

// One element child named `name`; none gives a null node, more are invalid.
pugi::xml_node optionalChild(const pugi::xml_node& node, const char* name)
{
    // For example, a CIM with MESSAGE, a comment and another MESSAGE fails here on the second
    // MESSAGE, while a CIM with no MESSAGE returns a null node.
    pugi::xml_node found;
    for (pugi::xml_node child : elements(node)) {
        if (!is(child, name))
            continue;
        if (found)
            invalid(String(node.name()) + " with more than one " + name);
        found = child;
    }
    return found;
}

pugi::xml_node requiredChild(const pugi::xml_node& node, const char* name)
{
    pugi::xml_node found = optionalChild(node, name);
    if (!found)
        invalid(String(node.name()) + " without " + name);
    return found;
}

// All text and CDATA children joined: a comment splits the text in two nodes.
String textOf(const pugi::xml_node& node)
{
    String out;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else if (child.type() == pugi::node_element)
            invalid(String(node.name()) + " holding element " + child.name());
    }
    return out;
}

String major(const String& version)
{
    // "2.0" gives "2"; "2" has no dot, so find returns npos and the whole string comes back; ""
    // stays "".
    return version.substr(0, version.find('.'));
}

CIMNamespaceName readLocalNamespacePath(const pugi::xml_node& node)
{
    // Segments join with "/": NAMESPACE root then NAMESPACE cimv2 gives "root/cimv2".
    String ns;
    for (pugi::xml_node child : elements(node)) {
        if (!is(child, "NAMESPACE"))
            invalid("LOCALNAMESPACEPATH holding " + String(child.name()));
        String segment = requiredAttribute(child, "NAME");
        if (segment.empty())
            invalid("Empty NAMESPACE NAME");
        ns += (ns.empty() ? "" : "/") + segment;
    }
    if (ns.empty())
        invalid("Empty LOCALNAMESPACEPATH");
    return ns;
}

CIMObjectPath readInstanceName(const pugi::xml_node& node, int depth = 0);

CIMObjectPath readValueReference(const pugi::xml_node& node, int depth)
{
    // Each VALUE.REFERENCE adds one level before its path is read: a reference property starts at
    // 0 and its path is read at 1, so at most three references may sit inside one another.
    if (++depth > kMaxReferenceDepth)
        invalid("References nested more than " + std::to_string(kMaxReferenceDepth) + " deep");
    std::vector<pugi::xml_node> children = elements(node);
    // Exactly one of INSTANCENAME, LOCALINSTANCEPATH or INSTANCEPATH is taken; the namespace and
    // host are set on the path after its keys are read.
    if (children.size() != 1)
        invalid("VALUE.REFERENCE without exactly one path");
    const pugi::xml_node& c = children[0];
    if (is(c, "INSTANCENAME"))
        return readInstanceName(c, depth);
    if (is(c, "LOCALINSTANCEPATH")) {
        CIMObjectPath path = readInstanceName(requiredChild(c, "INSTANCENAME"), depth);
        path.setNameSpace(readLocalNamespacePath(requiredChild(c, "LOCALNAMESPACEPATH")));
        return path;
    }
    if (is(c, "INSTANCEPATH")) {
        pugi::xml_node nsPath = requiredChild(c, "NAMESPACEPATH");
        CIMObjectPath path = readInstanceName(requiredChild(c, "INSTANCENAME"), depth);
        path.setHost(textOf(requiredChild(nsPath, "HOST")));
        path.setNameSpace(readLocalNamespacePath(requiredChild(nsPath, "LOCALNAMESPACEPATH")));
        return path;
    }
    invalid("VALUE.REFERENCE holding " + String(c.name()));
}

bool isNumericKey(const String& s)
{
    if (s.empty())
        return false;
    // errno is cleared first because strtod sets it only on failure; a stale ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    // The whole text must be consumed: "42" passes, "4x" stops at 'x' and fails, and "1e999"
    // overflows with ERANGE and fails.
    return end == s.c_str() + s.size() && errno != ERANGE;
}

CIMKeyBinding readKeyBinding(const pugi::xml_node& node, int depth)
{
    String name = requiredAttribute(node, "NAME");
    if (name.empty())
        invalid("KEYBINDING with empty NAME");
    std::vector<pugi::xml_node> children = elements(node);
    if (children.size() != 1)
        invalid("KEYBINDING " + name + " without exactly one value");
    const pugi::xml_node& c = children[0];
    if (is(c, "VALUE.REFERENCE"))
        return CIMKeyBinding(name, readValueReference(c, depth));
    if (!is(c, "KEYVALUE"))
        invalid("KEYBINDING " + name + " holding " + String(c.name()));
    // A KEYVALUE without VALUETYPE is read as a string.
    String valueType = c.attribute("VALUETYPE") ? c.attribute("VALUETYPE").value() : "string";
    String text = textOf(c);
    // String keys keep their text as sent, surrounding whitespace included; only boolean and
    // numeric values are trimmed before the checks.
    if (valueType == "string")
        return CIMKeyBinding(name, text, CIMKeyBinding::STRING);
    String value = http::trim(text);
    if (valueType == "boolean") {
        // Case is ignored, so "true" and "False" are accepted and stored as sent after trimming.
        if (!equalNoCase(value, "TRUE") && !equalNoCase(value, "FALSE"))
            invalid("Bad boolean key value \"" + text + "\"");
        return CIMKeyBinding(name, value, CIMKeyBinding::BOOLEAN);
    }
    if (valueType == "numeric") {
        if (!isNumericKey(value))
            invalid("Bad numeric key value \"" + text + "\"");
        return CIMKeyBinding(name, value, CIMKeyBinding::NUMERIC);
    }
    invalid("Unknown VALUETYPE \"" + valueType + "\"");
}

CIMObjectPath readInstanceName(const pugi::xml_node& node, int depth)
{
    String className = requiredAttribute(node, "CLASSNAME");
    if (className.empty())
        invalid("INSTANCENAME with empty CLASSNAME");
    std::vector<CIMKeyBinding> keys;
    for (pugi::xml_node child : elements(node)) {
        if (!is(child, "KEYBINDING"))
            invalid("INSTANCENAME holding " + String(child.name()));
        keys.push_back(readKeyBinding(child, depth));
    }
    // The path has empty host and namespace here; readValueReference fills them in for the longer
    // path forms.
    return CIMObjectPath(String(), CIMNamespaceName(), className, keys);
}

CIMType readType(const pugi::xml_node& node, const String& name)
{
    String typeText = requiredAttribute(node, "TYPE");
    CIMType type;
    // Reference properties arrive as PROPERTY.REFERENCE, so a PROPERTY or PROPERTY.ARRAY of
    // reference TYPE is refused along with unknown type names.
    if (!cimTypeFromString(typeText, type) || type == CIMTYPE_REFERENCE)
        invalid("Property " + name + " of unknown TYPE \"" + typeText + "\"");
    return type;
}

CIMValue valueFromText(CIMType type, const String& text, const String& name)
{
    try {
        // Conversion failures from CIMValue surface as TypeMismatchException; they are rethrown as
        // request-not-valid naming the property.
        return CIMValue::fromXmlText(type, text);
    } catch (const TypeMismatchException& e) {
        invalid("Property " + name + ": " + e.getMessage());
    }
}

CIMProperty readScalarProperty(const pugi::xml_node& node)
{
    String name = requiredAttribute(node, "NAME");
    CIMType type = readType(node, name);
    pugi::xml_node valueNode;
    for (pugi::xml_node child : elements(node)) {
        if (is(child, "QUALIFIER"))
            continue;
        // QUALIFIER children are skipped; any second VALUE or other element is refused.
        if (!is(child, "VALUE") || valueNode)
            invalid("Property " + name + " holding " + String(child.name()));
        valueNode = child;
    }
    // A property without VALUE keeps its declared type but has no text to convert.
    if (!valueNode)
        return CIMProperty(name, CIMValue(type, false));
    return CIMProperty(name, valueFromText(type, textOf(valueNode), name));
}

CIMProperty readArrayProperty(const pugi::xml_node& node)
{
    String name = requiredAttribute(node, "NAME");
    CIMType type = readType(node, name);
    Uint32 arraySize = 0;
    if (pugi::xml_attribute a = node.attribute("ARRAYSIZE"))
        arraySize = a.as_uint();
    pugi::xml_node arrayNode;
    for (pugi::xml_node child : elements(node)) {
        if (is(child, "QUALIFIER"))
            continue;
        if (!is(child, "VALUE.ARRAY") || arrayNode)
            invalid("Property " + name + " holding " + String(child.name()));
        arrayNode = child;
    }
    if (!arrayNode)
        return CIMProperty(name, CIMValue(type, true), arraySize);
    std::vector<String> texts;
    // Each VALUE's text is collected in document order and converted together, so one bad element
    // fails the whole array.
    for (pugi::xml_node child : elements(arrayNode)) {
        if (!is(child, "VALUE"))
            invalid("VALUE.ARRAY of " + name + " holding " + String(child.name()));
        texts.push_back(textOf(child));
    }
    try {
        return CIMProperty(name, CIMValue::arrayFromXmlTexts(type, texts), arraySize);
    } catch (const TypeMismatchException& e) {
        invalid("Property " + name + ": " + e.getMessage());
    }
}

CIMProperty readReferenceProperty(const pugi::xml_node& node)
{
    String name = requiredAttribute(node, "NAME");
    // REFERENCECLASS is optional; a missing attribute reads as pugixml's empty value.
    CIMName referenceClass = node.attribute("REFERENCECLASS").value();
    pugi::xml_node valueNode;
    for (pugi::xml_node child : elements(node)) {
        if (is(child, "QUALIFIER"))
            continue;
        if (!is(child, "VALUE.REFERENCE") || valueNode)
            invalid("Property " + name + " holding " + String(child.name()));
        valueNode = child;
    }
    if (!valueNode)
        return CIMProperty(name, CIMValue(CIMTYPE_REFERENCE, false), 0, referenceClass);
    // The reference starts at depth 0, so keys inside it that are references count towards
    // kMaxReferenceDepth.
    return CIMProperty(name, CIMValue(readValueReference(valueNode, 0)), 0, referenceClass);
}

CIMInstance readInstance(const pugi::xml_node& node)
{
    String className = requiredAttribute(node, "CLASSNAME");
    if (className.empty())
        invalid("INSTANCE with empty CLASSNAME");
    CIMInstance instance{CIMName(className)};
    // Properties are added in document order; qualifiers on the instance are skipped.
    for (pugi::xml_node child : elements(node)) {
        if (is(child, "QUALIFIER"))
            continue;
        if (is(child, "PROPERTY"))
            instance.addProperty(readScalarProperty(child));
        else if (is(child, "PROPERTY.ARRAY"))
            instance.addProperty(readArrayProperty(child));
        else if (is(child, "PROPERTY.REFERENCE"))
            instance.addProperty(readReferenceProperty(child));
        else
            invalid("INSTANCE holding " + String(child.name()));
    }
    return instance;
}

ParamValue readParamValue(const pugi::xml_node& node)
{
    ParamValue param;
    param.name = requiredAttribute(node, "NAME");
    for (pugi::xml_node child : elements(node)) {
        if (is(child, "INSTANCE")) {
            // Only the first INSTANCE is read; later ones are counted so a caller can refuse an
            // export with more than one.
            if (param.instanceCount++ == 0) {
                param.kind = ParamValue::INSTANCE;
                param.instance = readInstance(child);
            }
        } else if (is(child, "INSTANCENAME") && param.kind == ParamValue::NONE) {
            param.kind = ParamValue::INSTANCENAME;
            param.instanceName = readInstanceName(child);
        } else {
            param.kind = ParamValue::OTHER;
        }
    }
    return param;
}

// Loads the body and checks the CIM and MESSAGE envelope; returns MESSAGE.
pugi::xml_node readMessage(pugi::xml_document& doc, const char* body, std::size_t size, String& messageId)
{
    // parse_ws_pcdata_single keeps a whitespace-only text node that is an element's only child, so
    // a string KEYVALUE of spaces keeps its spaces instead of becoming empty.
    pugi::xml_parse_result result =
        doc.load_buffer(body, size, pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!result)
        throw XmlError(kNotWellFormed,
                       String(result.description()) + " at offset " + std::to_string(result.offset));
    // Declarations and comments around the root are not elements, so only a second element root is
    // counted here.
    std::vector<pugi::xml_node> roots = elements(doc);
    if (roots.size() != 1)
        throw XmlError(kNotWellFormed, "Document with " + std::to_string(roots.size()) + " root elements");
    pugi::xml_node cim = roots[0];
    if (!is(cim, "CIM"))
        invalid("Root element " + String(cim.name()) + " is not CIM");
    // Only the major part is compared, so "2.0" and "2.1" are both accepted and "3.0" gets
    // unsupported-cim-version.
    if (major(requiredAttribute(cim, "CIMVERSION")) != "2")
        throw XmlError("unsupported-cim-version", "CIMVERSION " + String(cim.attribute("CIMVERSION").value()));
    if (major(requiredAttribute(cim, "DTDVERSION")) != "2")
        throw XmlError("unsupported-dtd-version", "DTDVERSION " + String(cim.attribute("DTDVERSION").value()));
    pugi::xml_node message = requiredChild(cim, "MESSAGE");
    // requiredChild has already found exactly one MESSAGE; this refuses any other element beside
    // it.
    if (elements(cim).size() != 1)
        invalid("CIM holding more than MESSAGE");
    messageId = requiredAttribute(message, "ID");
    if (major(requiredAttribute(message, "PROTOCOLVERSION")) != "1")
        throw XmlError("unsupported-protocol-version",
                       "PROTOCOLVERSION " + String(message.attribute("PROTOCOLVERSION").value()));
    // Callers index elements(message)[0] on the strength of this check.
    if (elements(message).size() != 1)
        invalid("MESSAGE without exactly one child");
    return message;
}

}  // namespace

Request parseRequest(const String& body) { return parseRequest(body.data(), body.size()); }

Request parseRequest(const char* body, std::size_t size)
{
    pugi::xml_document doc;
    Request request;
    pugi::xml_node message = readMessage(doc, body, size, request.messageId);
    // readMessage guaranteed exactly one element here, so the index is in range.
    pugi::xml_node simple = elements(message)[0];
    if (is(simple, "MULTIREQ") || is(simple, "MULTIEXPREQ"))
        throw XmlError("multiple-requests-unsupported", String(simple.name()) + " not supported");
    pugi::xml_node call;
    if (is(simple, "SIMPLEREQ")) {
        call = requiredChild(simple, "IMETHODCALL");
        // Only operations carry a namespace; an export's namespaceless call leaves
        // request.nameSpace default.
        request.nameSpace = readLocalNamespacePath(requiredChild(call, "LOCALNAMESPACEPATH"));
    } else if (is(simple, "SIMPLEEXPREQ")) {
        request.isExport = true;
        call = requiredChild(simple, "EXPMETHODCALL");
    } else {
        invalid("MESSAGE holding " + String(simple.name()));
    }
    // Checked after the call is found, so a SIMPLEREQ holding a second IMETHODCALL fails in
    // requiredChild and one holding a call plus anything else fails here.
    if (elements(simple).size() != 1)
        invalid(String(simple.name()) + " holding more than one call");
    request.method = requiredAttribute(call, "NAME");
    const char* paramName = request.isExport ? "EXPPARAMVALUE" : "IPARAMVALUE";
    for (pugi::xml_node child : elements(call)) {
        if (is(child, paramName))
            request.params.push_back(readParamValue(child));
        else if (!is(child, "LOCALNAMESPACEPATH") || request.isExport)
            invalid(String(call.name()) + " holding " + child.name());
    }
    return request;
}

Response parseResponse(const String& body)
{
    pugi::xml_document doc;
    Response response;
    pugi::xml_node message = readMessage(doc, body.data(), body.size(), response.messageId);
    pugi::xml_node simple = elements(message)[0];
    pugi::xml_node answer;
    if (is(simple, "SIMPLERSP")) {
        answer = requiredChild(simple, "IMETHODRESPONSE");
    } else if (is(simple, "SIMPLEEXPRSP")) {
        response.isExport = true;
        answer = requiredChild(simple, "EXPMETHODRESPONSE");
    } else {
        invalid("MESSAGE holding " + String(simple.name()));
    }
    response.method = requiredAttribute(answer, "NAME");
    // An answer with ERROR returns before the check of other children below, with hasReturnValue
    // left false.
    if (pugi::xml_node error = optionalChild(answer, "ERROR")) {
        String code = requiredAttribute(error, "CODE");
        char* end = nullptr;
        // Cleared so that only this strtoul's ERANGE counts.
        errno = 0;
        unsigned long value = std::strtoul(code.c_str(), &end, 10);
        // strtoul accepts a leading minus and wraps it, turning "-1" into the largest unsigned
        // long, so a minus is refused on its own; the 0xFFFFFFFF bound matters where unsigned long
        // is 64 bits.
        if (code.empty() || *end != '\0' || errno == ERANGE || value > 0xFFFFFFFFul || code[0] == '-')
            invalid("ERROR CODE \"" + code + "\"");
        response.hasError = true;
        response.errorCode = static_cast<Uint32>(value);
        response.errorDescription = error.attribute("DESCRIPTION").value();
        return response;
    }
    // An IRETURNVALUE with no children still sets hasReturnValue, with instanceNames empty.
    if (pugi::xml_node ret = optionalChild(answer, "IRETURNVALUE")) {
        response.hasReturnValue = true;
        for (pugi::xml_node child : elements(ret)) {
            if (!is(child, "INSTANCENAME"))
                invalid("IRETURNVALUE holding " + String(child.name()));
            response.instanceNames.push_back(readInstanceName(child));
        }
    }
    // Any ERROR has returned already, so this leaves IRETURNVALUE as the only child an answer may
    // have.
    for (pugi::xml_node child : elements(answer))
        if (!is(child, "IRETURNVALUE"))
            invalid(String(answer.name()) + " holding " + child.name());
    return response;
}

}  // namespace xml
}  // namespace cimxml
