// A message as the pieces the voice says one after another: runs of text
// cut at sentence and clause ends (so that the first sounds while the rest
// is made), silences, marks and the tone of a capital letter. The message's
// settings are applied here: punctuation read out, spelling, capitals, the
// names of characters and keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocolo.h"
#include "ssml.h"

enum class PedacoTipo { Fala, Silencio, Marca, Bipe };

struct Pedaco {
  PedacoTipo tipo;
  std::string texto;  // Fala: Windows-1252; Marca: the name (UTF-8)
  int ms = 0;         // Silencio, Bipe
  Prosodia prosodia;
};

// A run of text is cut after . ! ? ; : followed by a blank, after a comma
// once it holds this many bytes, and at a blank (or anywhere) past the most.
constexpr size_t PEDACO_VIRGULA = 30;
constexpr size_t PEDACO_MAXIMO = 300;

std::vector<Pedaco> pedacosDaMensagem(const Mensagem &mensagem, const Ajustes &ajustes);

// The spoken name of one character (UTF-8 in, UTF-8 out): "bê", "vírgula",
// "espaço"; the character itself when it has none.
std::string nomeDoCaractere(uint32_t c);

// A key's name as SSIP gives it ("a", "shift_a", "kp-enter", "space"),
// spoken: "shift a", "enter do teclado numérico".
std::string nomeDaTecla(std::string_view tecla);
