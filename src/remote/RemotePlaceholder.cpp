// Keeps bramik_remote a library until its first route lands.
namespace bramik::remote {}
