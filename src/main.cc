#include <grpcpp/grpcpp.h>

#include "client.h"
#include "command_line.h"

int main(int argc, char* argv[]) {
  ZorPtzDriverClient client(
      grpc::CreateChannel(ptzctl::kTarget, grpc::InsecureChannelCredentials()));
  return ptzctl::RunCommandLine(argc, argv, client);
}
