#pragma once
// Contact details shown in the about window. Set them when building
// (cmake -DSIGILLORO_CONTACT_EMAIL=... and so on); the defaults are
// placeholders in the reserved example domains.
#ifndef SIGILLORO_CONTACT_EMAIL
#define SIGILLORO_CONTACT_EMAIL "sigilloro@example.com"
#endif
#ifndef SIGILLORO_CONTACT_WEB
#define SIGILLORO_CONTACT_WEB "https://www.example.org/sigilloro/"
#endif
#ifndef SIGILLORO_CONTACT_QQ
#define SIGILLORO_CONTACT_QQ "10000"
#endif
