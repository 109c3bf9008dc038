// Build-time tool: writes the C++ that strips undeclared fields from every
// message of the backend schema after a parse.
//
// The lite runtime keeps every field it does not recognise (undeclared numbers,
// unregistered extensions, wrong wire types, enum values out of range) in each
// message's unknown-field bytes and writes them out again, and it has no
// reflection to walk a message generically. This tool reads the descriptor
// sets that protoc writes for the schema files and emits, per message, a
// function that clears those bytes and descends into every present
// sub-message and message-typed extension.
//
// It also writes the table of declared fields (generated/declared_fields.h),
// by which a check that never touches the runtime's unknown-field bytes can
// read a serialized message and find anything undeclared in it.
//
// Usage: drop_undeclared_generator <output.cc> <declared_fields.cc> <schema.desc>...
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

std::string Namespace(const FileDescriptor& file) {
  std::string result = "::";
  for (const char c : file.package()) {
    result += c == '.' ? std::string("::") : std::string(1, c);
  }
  return result;
}

// protoc names a nested message Outer_Inner at namespace scope.
std::string ClassName(const Descriptor& message) {
  const Descriptor* const outer = message.containing_type();
  return outer == nullptr ? message.name() : ClassName(*outer) + "_" + message.name();
}

std::string QualifiedClass(const Descriptor& message) { return Namespace(*message.file()) + "::" + ClassName(message); }

std::string QualifiedExtension(const FieldDescriptor& extension) {
  const Descriptor* const scope = extension.extension_scope();
  const std::string prefix = scope == nullptr ? Namespace(*extension.file()) : QualifiedClass(*scope);
  return prefix + "::" + extension.name();
}

std::string Accessor(const FieldDescriptor& field) {
  std::string name = field.name();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

bool IsMessage(const FieldDescriptor& field) { return field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE; }

void CollectMessages(const Descriptor& message, std::vector<const Descriptor*>& out) {
  out.push_back(&message);
  for (int i = 0; i < message.nested_type_count(); ++i) {
    CollectMessages(*message.nested_type(i), out);
  }
}

void CollectExtensions(const Descriptor& message, std::vector<const FieldDescriptor*>& out) {
  for (int i = 0; i < message.extension_count(); ++i) out.push_back(message.extension(i));
  for (int i = 0; i < message.nested_type_count(); ++i) {
    CollectExtensions(*message.nested_type(i), out);
  }
}

struct Schema {
  std::vector<const FileDescriptor*> files;
  std::vector<const Descriptor*> messages;
  std::map<const Descriptor*, std::vector<const FieldDescriptor*>> message_extensions;
};

Schema Gather(const std::vector<const FileDescriptor*>& files) {
  Schema schema;
  schema.files = files;
  std::vector<const FieldDescriptor*> extensions;
  for (const FileDescriptor* file : files) {
    for (int i = 0; i < file->message_type_count(); ++i) {
      CollectMessages(*file->message_type(i), schema.messages);
      CollectExtensions(*file->message_type(i), extensions);
    }
    for (int i = 0; i < file->extension_count(); ++i) extensions.push_back(file->extension(i));
  }
  for (const FieldDescriptor* extension : extensions) {
    if (IsMessage(*extension)) {
      schema.message_extensions[extension->containing_type()].push_back(extension);
    }
  }
  return schema;
}

void WriteDropper(const Schema& schema, const Descriptor& message, std::ostream& out) {
  out << "void Drop(" << QualifiedClass(message) << "& message) {\n"
      << "  if (!message.unknown_fields().empty()) message.mutable_unknown_fields()->clear();\n";
  for (int i = 0; i < message.field_count(); ++i) {
    const FieldDescriptor& field = *message.field(i);
    if (!IsMessage(field)) continue;
    const std::string name = Accessor(field);
    if (field.is_repeated()) {
      out << "  for (auto& element : *message.mutable_" << name << "()) Drop(element);\n";
    } else {
      out << "  if (message.has_" << name << "()) Drop(*message.mutable_" << name << "());\n";
    }
  }
  const auto found = schema.message_extensions.find(&message);
  if (found != schema.message_extensions.end()) {
    for (const FieldDescriptor* extension : found->second) {
      const std::string id = QualifiedExtension(*extension);
      if (extension->is_repeated()) {
        out << "  for (int i = 0; i < message.ExtensionSize(" << id << "); ++i) "
            << "Drop(*message.MutableExtension(" << id << ", i));\n";
      } else {
        out << "  if (message.HasExtension(" << id << ")) Drop(*message.MutableExtension(" << id << "));\n";
      }
    }
  }
  out << "}\n\n";
}

std::string Generate(const Schema& schema) {
  std::ostringstream out;
  out << "// Generated by drop_undeclared_generator from the schema files. Do not edit.\n"
      << "#include \"generated/drop_undeclared_fields.h\"\n\n";
  for (const FileDescriptor* file : schema.files) {
    std::string header = file->name();
    header.replace(header.rfind(".proto"), std::string::npos, ".pb.h");
    out << "#include \"generated/" << header << "\"\n";
  }
  out << "\n#include <string>\n#include <unordered_map>\n\nnamespace {\n\n";
  for (const Descriptor* message : schema.messages) {
    out << "void Drop(" << QualifiedClass(*message) << "& message);\n";
  }
  out << "\n";
  for (const Descriptor* message : schema.messages) WriteDropper(schema, *message, out);
  out << "}  // namespace\n\n"
      << "namespace backend_proto {\n\n"
      << "bool DropUndeclaredFields(::google::protobuf::MessageLite& message) {\n"
      << "  using Dropper = void (*)(::google::protobuf::MessageLite&);\n"
      << "  static const std::unordered_map<std::string, Dropper> droppers{\n";
  for (const Descriptor* message : schema.messages) {
    out << "      {\"" << message->full_name() << "\", [](::google::protobuf::MessageLite& m) { "
        << "Drop(static_cast<" << QualifiedClass(*message) << "&>(m)); }},\n";
  }
  out << "  };\n"
      << "  const auto found = droppers.find(message.GetTypeName());\n"
      << "  if (found == droppers.end()) return false;\n"
      << "  found->second(message);\n"
      << "  return true;\n"
      << "}\n\n"
      << "}  // namespace backend_proto\n";
  return out.str();
}

// The wire type a field of this type is written with (unpacked).
int WireType(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64: return 1;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32: return 5;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE: return 2;
    case FieldDescriptor::TYPE_GROUP: return 3;
    default: return 0;
  }
}

void AddFieldRow(const FieldDescriptor& field, std::ostream& enums, std::ostream& rows, int& enum_lists) {
  std::string values = "{}";
  if (field.type() == FieldDescriptor::TYPE_ENUM) {
    const auto& type = *field.enum_type();
    const std::string name = "kEnum" + std::to_string(enum_lists++);
    enums << "constexpr std::int32_t " << name << "[] = {";
    for (int i = 0; i < type.value_count(); ++i) enums << (i ? ", " : "") << type.value(i)->number();
    enums << "};\n";
    values = name;
  }
  const std::string nested = field.message_type() == nullptr ? "" : field.message_type()->full_name();
  rows << "    {\"" << field.containing_type()->full_name() << "\", " << field.number() << ", " << WireType(field)
       << ", " << (field.is_repeated() ? "true" : "false") << ", \"" << nested << "\", " << values << "},\n";
}

std::string GenerateDeclaredFields(const Schema& schema) {
  std::ostringstream enums;
  std::ostringstream rows;
  int enum_lists = 0;
  for (const Descriptor* message : schema.messages) {
    for (int i = 0; i < message->field_count(); ++i) AddFieldRow(*message->field(i), enums, rows, enum_lists);
  }
  for (const FileDescriptor* file : schema.files) {
    std::vector<const FieldDescriptor*> extensions;
    for (int i = 0; i < file->message_type_count(); ++i) CollectExtensions(*file->message_type(i), extensions);
    for (int i = 0; i < file->extension_count(); ++i) extensions.push_back(file->extension(i));
    for (const FieldDescriptor* extension : extensions) AddFieldRow(*extension, enums, rows, enum_lists);
  }
  std::ostringstream out;
  out << "// Generated by drop_undeclared_generator from the schema files. Do not edit.\n"
      << "#include \"generated/declared_fields.h\"\n\n"
      << "namespace backend_proto {\nnamespace {\n\n"
      << enums.str() << "\nconst DeclaredField kFields[] = {\n"
      << rows.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const DeclaredField> DeclaredFields() { return kFields; }\n\n"
      << "}  // namespace backend_proto\n";
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: drop_undeclared_generator <output.cc> <declared_fields.cc> <schema.desc>...\n";
    return 2;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);

  google::protobuf::SimpleDescriptorDatabase database;
  std::vector<std::string> file_names;
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::ifstream in(args[i], std::ios::binary);
    google::protobuf::FileDescriptorSet set;
    if (!in || !set.ParseFromIstream(&in)) {
      std::cerr << "cannot read descriptor set " << args[i] << "\n";
      return 1;
    }
    for (const auto& file : set.file()) {
      if (!database.Add(file)) return 1;
      file_names.push_back(file.name());
    }
  }

  google::protobuf::DescriptorPool pool(&database);
  std::vector<const FileDescriptor*> files;
  for (const std::string& name : file_names) {
    const FileDescriptor* const file = pool.FindFileByName(name);
    if (file == nullptr) {
      std::cerr << "cannot build schema file " << name << "\n";
      return 1;
    }
    files.push_back(file);
  }

  const Schema schema = Gather(files);
  return WriteFile(args[0], Generate(schema)) && WriteFile(args[1], GenerateDeclaredFields(schema)) ? 0 : 1;
}
