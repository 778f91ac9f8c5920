/** @file
  Statements that every setup form set writes the same way: its two default
  stores, defaults given for both of them, static texts, callback actions and
  the hidden questions that give conditions access to variable bytes. Read by
  VfrCompile only.

  Copyright (c) 2026, QZ platform firmware team. All rights reserved.
**/

#ifndef QZ_FORM_STATEMENTS_H_
#define QZ_FORM_STATEMENTS_H_

//
// The standard (0) and manufacturing (1) default stores, without names.
//
#define QZ_DEFAULT_STORES \
  defaultstore QzStandardDefaults, prompt = STRING_TOKEN(0), attribute = 0x0000; \
  defaultstore QzManufacturingDefaults, prompt = STRING_TOKEN(0), attribute = 0x0001;

//
// The same default value in both default stores.
//
#define QZ_DEFAULTS(Value) \
  default = Value, defaultstore = QzStandardDefaults, \
  default = Value, defaultstore = QzManufacturingDefaults,

//
// A static or run-time text line: prompt and value. Strings are passed as
// STRING_TOKEN(<name>), which EDK II's string gathering looks for.
//
#define QZ_TEXT(Prompt, Value) \
  text help = STRING_TOKEN(STR_EMPTY), text = Prompt, text = Value;

//
// A text line without a value.
//
#define QZ_LINE(Prompt) \
  text help = STRING_TOKEN(STR_EMPTY), text = Prompt;

//
// An action that reaches the question handler registered for its id.
//
#define QZ_ACTION(Id, Prompt, Help) \
  action questionid = Id, prompt = Prompt, help = Help, \
    flags = INTERACTIVE, config = STRING_TOKEN(STR_EMPTY), endaction;

//
// Hidden numeric questions over one condition byte or two-byte field; the
// conditions of the form set reach the field through them.
//
#define QZ_HIDDEN_BYTE(Id, Field) \
  numeric varid = Field, questionid = Id, prompt = STRING_TOKEN(STR_EMPTY), help = STRING_TOKEN(STR_EMPTY), \
    minimum = 0, maximum = 0xff, endnumeric;
#define QZ_HIDDEN_WORD(Id, Field) \
  numeric varid = Field, questionid = Id, prompt = STRING_TOKEN(STR_EMPTY), help = STRING_TOKEN(STR_EMPTY), \
    minimum = 0, maximum = 0xffff, endnumeric;
/// A never shown text question over a whole UTF-16 field of Chars
/// characters: EDK II's browser keeps a copy only of the bytes that
/// questions bind, and a dialog reading the browser's copy needs them all.
#define QZ_HIDDEN_TEXT(Id, Field, Chars) \
  string varid = Field, questionid = Id, prompt = STRING_TOKEN(STR_EMPTY), help = STRING_TOKEN(STR_EMPTY), \
    minsize = 0, maxsize = Chars, endstring;

#endif
