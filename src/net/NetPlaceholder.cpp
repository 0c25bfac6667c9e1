// Keeps bramik_net a library until its first protocol lands.
namespace bramik::net {}
