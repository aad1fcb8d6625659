// networkbuilder.h: builds a network from a compact text description (for training tools).
//
// Defines:
//   BuildNetwork(description, error)   the network, or nullptr with *error set
//
// Grammar (whitespace ignored; numbers decimal):
//   [ items ]            Series of the items          ( items )   Parallel of the items
//   b,h,w,d              Input of that shape (first item only; 0 = any height/width)
//   C<a><y>,<x>,<n>      Convolve over a y x x neighbourhood, then a fully connected layer <a> n
//   Mp<y>,<x>            Maxpool by y and x           S<y>,<x>    Reconfig by y and x
//   F<a><n>              fully connected: a = s logistic, t tanh, r relu, l linear, p lin-logistic,
//                        n lin-tanh, m softmax (no CTC), c softmax (CTC)
//   L<d><x|y>[s]<n>      LSTM of n cells: d = f forwards, r backwards, b both (x only);
//                        y runs along columns (through a transpose); s keeps the last output only
//   O1c<n>               the 1-D CTC softmax output of n classes
//
// Notes:
//   (1) Sizes follow from the input depth; each item's input is the previous item's output.
#ifndef VELLACORE_LSTM_NETWORKBUILDER_H_
#define VELLACORE_LSTM_NETWORKBUILDER_H_

#include <memory>
#include <string>

#include "lstm/network.h"

namespace vellacore {

std::unique_ptr<Network> BuildNetwork(const std::string& description, std::string* error);

}  // namespace vellacore

#endif  // VELLACORE_LSTM_NETWORKBUILDER_H_
